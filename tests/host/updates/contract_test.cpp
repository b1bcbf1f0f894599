// The built-in update configuration, its strict reading and the rules every
// update operation asks.
#include "updates/contract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "updates/strict_json.h"

namespace ravelin::updates {
namespace {

using nlohmann::ordered_json;

// Fixed here so that these tests do not depend on the program's own version. It has to be a plain
// three-part version, because configAccepted refuses others, such as one with a "-beta.1" suffix.
constexpr std::string_view kRunningVersion = "0.1.3";

// ordered_json keeps members in the order they were read. The default nlohmann::json would sort
// them by name, and the field order checks and the text edits below would no longer fit.
ordered_json shippedJson() {
  return ordered_json::parse(builtInUpdateConfigText());
}

// ASSERT macros need a function returning void, so a text that does not load is recorded with
// EXPECT and the caller goes on with an empty Config. Use this for texts that must load, even if
// their values are to be refused later by configAccepted.
Config configFrom(const std::string& text) {
  auto config = readUpdateConfig(text);
  EXPECT_TRUE(config.ok()) << text;
  return config.ok() ? *config : Config{};
}

Config shippedConfig() {
  return configFrom(std::string(builtInUpdateConfigText()));
}

// A file that cannot be opened gives an empty string, which then makes the JSON parser of the
// caller throw and so fails the test.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Portable mode is the one difference between the last two checks, so it alone turns an allowed
// installation into a refused one.
TEST(BuiltInConfig, IsAcceptedAndInstallsSignedPackagesOutsidePortableMode) {
  auto config = loadUpdateConfig();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_TRUE(configAccepted(*config, kArchitecture, kRunningVersion));
  EXPECT_TRUE(signedPackageModeUsable(*config));
  EXPECT_TRUE(installationAllowed(*config, kRunningVersion, /*portable=*/false));
  EXPECT_FALSE(installationAllowed(*config, kRunningVersion, /*portable=*/true));
  // The Linux build installs its own Debian package.
  EXPECT_EQ(config->packageKind, "vkz-signed-deb");
  // With this package kind the installation is allowed although no publisher is listed; publishers
  // count for the Authenticode kind tested at the end.
  EXPECT_TRUE(config->publishers.empty());
  ASSERT_EQ(config->metadataKeys.size(), 1U);
  EXPECT_EQ(config->metadataKeys[0].kid, "vkz-update-2026-01");
  ASSERT_EQ(config->packageKeys.size(), 1U);
  EXPECT_EQ(config->packageKeys[0].kid, "vkz-viewer-package-2026-01");
  EXPECT_EQ(config->allowedDownloadOrigins, std::vector<std::string>{config->baseUrl});
}

// Parsing and dumping with an indent of 2 must give back the same bytes. The tests below build on
// this: shippedWith dumps in the same layout, so its result differs from the shipped text just by
// the change made, and replaced can search for fragments such as "\"kty\": \"EC\",".
TEST(BuiltInConfig, IsPrettyPrintedInFieldOrderWithAFinalLineFeed) {
  const std::string_view text = builtInUpdateConfigText();
  const ordered_json shipped = shippedJson();
  EXPECT_EQ(text, shipped.dump(2) + "\n");
  std::vector<std::string> keys;
  for (const auto& item : shipped.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"productId", "baseUrl", "channel", "allowedDownloadOrigins",
                                      "metadataKeys", "publishers", "packageKind", "packageKeys"}));
  // Looking at element 0 is enough here, because the test above requires exactly one key in each
  // of the two lists.
  for (const char* list : {"metadataKeys", "packageKeys"}) {
    std::vector<std::string> keyFields;
    for (const auto& item : shipped[list][0].items()) {
      keyFields.push_back(item.key());
    }
    EXPECT_EQ(keyFields, (std::vector<std::string>{"kid", "kty", "crv", "x", "y", "alg", "use"}));
  }
}

// The address is kept both in the built-in configuration and in website.json of the source tree.
// Changing one without the other fails here.
TEST(BuiltInConfig, NamesTheUpdateServerOfTheProvider) {
  const auto website = nlohmann::json::parse(readFile(RAVELIN_SOURCE_DIR "/config/website.json"));
  EXPECT_EQ(loadUpdateConfig()->baseUrl, website["updateServer"].get<std::string>());
}

// Texts that must not load, each a near-copy of the shipped one.
struct RefusedText {
  // Becomes part of the test name through the generator at the end of each table, so it may hold
  // only letters, digits and underscores and must be unique within its table.
  const char* name;
  // A function and not a finished string: the text is built while its own test runs, so a failed
  // expectation inside replaced is reported for that case.
  std::function<std::string()> text;
};

// Edits a freshly parsed copy, so cases cannot influence each other. It suits changes that a JSON
// value can express; repeated keys and invalid UTF-8 need replaced, since an object holds a name
// once and dump throws on invalid UTF-8.
std::string shippedWith(const std::function<void(ordered_json&)>& change) {
  ordered_json value = shippedJson();
  change(value);
  return value.dump(2) + "\n";
}

// Changes the first occurrence only. If the fragment is gone from the shipped text, the
// expectation names it and replace then throws std::out_of_range, so a case cannot pass with an
// unchanged text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

class RefusedConfigText : public testing::TestWithParam<RefusedText> {};

// Whatever the cause, the caller gets this one message, so a case cannot tell from it which rule
// refused the text.
TEST_P(RefusedConfigText, FailsToLoad) {
  auto config = readUpdateConfig(GetParam().text());
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().message, "Updatekonfiguration ist ungültig.");
}

// Has static storage, which lets the lambdas in the table use it without a capture.
const std::string kShipped(builtInUpdateConfigText());

// The cases cover unknown, repeated and missing members, wrong JSON types, and bytes before or
// after the one value. The trailing NUL is built with a count because a "\0" literal would append
// nothing. In the invalid UTF-8 case 0xC3 opens a two-byte sequence that "(" cannot continue.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedConfigText,
    testing::Values(
        RefusedText{"ExtraKeyInConfig",
                    [] { return shippedWith([](auto& v) { v["extra"] = 1U; }); }},
        RefusedText{"ExtraKeyInMetadataKey",
                    [] { return shippedWith([](auto& v) { v["metadataKeys"][0]["ext"] = "x"; }); }},
        RefusedText{"ExtraKeyInPackageKey",
                    [] { return shippedWith([](auto& v) { v["packageKeys"][0]["d"] = "x"; }); }},
        RefusedText{"ExtraKeyInPublisher",
                    [] {
                      // Subject and digest are well formed, which leaves the third member as the
                      // reason for the refusal. The shipped list of publishers is empty, so a
                      // whole entry has to be supplied.
                      return shippedWith([](auto& v) {
                        v["publishers"] =
                            ordered_json::array({{{"subject", "CN=Larkmoor"},
                                                  {"certificateSha256", std::string(64, 'a')},
                                                  {"issuer", "x"}}});
                      });
                    }},
        RefusedText{"RepeatedKeyInConfig",
                    [] {
                      // Both occurrences carry the same value: the repetition itself is refused,
                      // not just a contradiction between the two.
                      return replaced(kShipped, "\"channel\": \"stable\",",
                                      "\"channel\": \"stable\",\n  \"channel\": \"stable\",");
                    }},
        RefusedText{"RepeatedKeyInMetadataKey",
                    [] {
                      // metadataKeys stands before packageKeys in the text, so the first "kty"
                      // found is the one of the metadata key.
                      return replaced(kShipped, "\"kty\": \"EC\",",
                                      "\"kty\": \"EC\", \"kty\": \"EC\",");
                    }},
        RefusedText{"MissingPublishers",
                    [] { return shippedWith([](auto& v) { v.erase("publishers"); }); }},
        RefusedText{"MissingKeyMember",
                    [] { return shippedWith([](auto& v) { v["metadataKeys"][0].erase("use"); }); }},
        RefusedText{"PackageKindOfAnotherValue",
                    [] { return shippedWith([](auto& v) { v["packageKind"] = "msi"; }); }},
        RefusedText{"PackageKindAsObject",
                    [] {
                      // An object must not pass for a string merely because its single member is
                      // named like a package kind.
                      return shippedWith([](auto& v) {
                        v["packageKind"] = ordered_json::object({{"vkz-signed-msi", nullptr}});
                      });
                    }},
        RefusedText{"ConfigAsArrayOfValues",
                    [] {
                      // The values keep their field order, so a reader that filled the fields by
                      // position would accept this text. Only an object with named members may
                      // load.
                      ordered_json array = ordered_json::array();
                      const ordered_json shipped = shippedJson();
                      for (const auto& item : shipped.items()) {
                        array.push_back(item.value());
                      }
                      return array.dump();
                    }},
        RefusedText{"KeyAsArrayOfValues",
                    [] {
                      // The array is collected first and assigned after the loop, because the loop
                      // walks the very object that the assignment replaces.
                      return shippedWith([](auto& v) {
                        ordered_json array = ordered_json::array();
                        for (auto& item : v["metadataKeys"][0].items()) {
                          array.push_back(item.value());
                        }
                        v["metadataKeys"][0] = array;
                      });
                    }},
        RefusedText{"ChannelAsNumber",
                    [] { return shippedWith([](auto& v) { v["channel"] = 1U; }); }},
        RefusedText{
            "OriginsAsString",
            [] { return shippedWith([](auto& v) { v["allowedDownloadOrigins"] = "https://a"; }); }},
        RefusedText{
            "OriginAsNull",
            [] { return shippedWith([](auto& v) { v["allowedDownloadOrigins"][0] = nullptr; }); }},
        RefusedText{"PackageKeysNull",
                    [] { return shippedWith([](auto& v) { v["packageKeys"] = nullptr; }); }},
        RefusedText{"TrailingText", [] { return kShipped + "x"; }},
        RefusedText{"SecondValue", [] { return kShipped + "{}"; }},
        RefusedText{"TrailingNul", [] { return kShipped + std::string(1, '\0'); }},
        RefusedText{"ByteOrderMark", [] { return "\xEF\xBB\xBF" + kShipped; }},
        RefusedText{"InvalidUtf8InString",
                    [] { return replaced(kShipped, "\"stable\"", "\"st\xC3(ble\""); }},
        RefusedText{"Empty", [] { return std::string(); }},
        RefusedText{"Comment", [] { return "// note\n" + kShipped; }}),
    [](const auto& test) { return std::string(test.param.name); });

// Space, tab, carriage return and line feed may follow the value, unlike the trailing bytes
// refused above. Both package members may be absent: the kind then becomes "authenticode" and the
// key list stays empty. That differs from publishers, whose absence is refused, and from
// packageKeys given as null.
TEST(ConfigReading, AcceptsTrailingWhiteSpaceAndDefaultsThePackageKind) {
  EXPECT_TRUE(readUpdateConfig(kShipped + " \t\r\n\n").ok());
  auto config = readUpdateConfig(shippedWith([](auto& v) {
    v.erase("packageKind");
    v.erase("packageKeys");
  }));
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->packageKind, "authenticode");
  EXPECT_TRUE(config->packageKeys.empty());
  EXPECT_FALSE(signedPackageModeUsable(*config));
}

// The limit is exact: 127 open arrays are read, 128 are not. The run of 100000 opening brackets
// checks that very deep input ends in a refusal and does not exhaust the stack.
TEST(StrictJson, RefusesNestingDeeperThan127) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(readStrictJson(nested(127)).has_value());
  EXPECT_FALSE(readStrictJson(nested(128)).has_value());
  EXPECT_FALSE(readStrictJson(std::string(100000, '[')).has_value());
}

// The upper bound is 2^64 - 1, and one more is refused instead of wrapping or turning into a
// floating-point number. The spelling counts as well as the value: "1.0", "1e2" and "-0" denote
// whole numbers and are still refused.
TEST(StrictJson, TakesOnlyPlainNonNegativeIntegers) {
  EXPECT_EQ(readStrictJson("18446744073709551615")->get<std::uint64_t>(), UINT64_MAX);
  for (const char* refused : {"-1", "-0", "1.0", "1e2", "18446744073709551616", "01", "+1"}) {
    EXPECT_FALSE(readStrictJson(refused).has_value()) << refused;
  }
}

// Names must be unique within one object, not across the text. In the first line "b" occurs three
// times, each time in a different object, and the text is read.
TEST(StrictJson, RefusesRepeatedKeysAtAnyDepth) {
  EXPECT_TRUE(readStrictJson(R"({"a":{"b":1,"c":2},"d":[{"b":1},{"b":1}]})").has_value());
  EXPECT_FALSE(readStrictJson(R"({"a":{"b":1,"b":2}})").has_value());
  EXPECT_FALSE(readStrictJson(R"([{"x":[{"k":1,"k":1}]}])").has_value());
  EXPECT_FALSE(readStrictJson(R"({"a":1,"a":1})").has_value());
}

// Origins, each checked in the baseUrl and in the download origins.
struct OriginCase {
  const char* text;
  bool canonical;
};

class Origins : public testing::TestWithParam<OriginCase> {};

// Each text is tried alone, as baseUrl, and as an additional download origin. The configuration
// loads in each case, as configFrom expects: reading checks the shape, and configAccepted judges
// the value. Replacing baseUrl leaves the download origins as shipped, so an accepted baseUrl need
// not appear in that list.
TEST_P(Origins, AreAcceptedOnlyInCanonicalForm) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(isCanonicalOrigin(c.text), c.canonical);
  EXPECT_EQ(configAccepted(configFrom(shippedWith([&](auto& v) { v["baseUrl"] = c.text; })),
                           kArchitecture, kRunningVersion),
            c.canonical);
  // The shipped origin stays in the list, so a false case shows that one bad entry spoils the
  // whole list.
  EXPECT_EQ(
      configAccepted(
          configFrom(shippedWith([&](auto& v) { v["allowedDownloadOrigins"].push_back(c.text); })),
          kArchitecture, kRunningVersion),
      c.canonical);
}

// Canonical means the one spelling left after normalising: port 443 is the default for https and
// must be omitted, 8443 stays, and 08443 has a leading zero. A host outside ASCII has to be in its
// "xn--" form. That host literal is split in two because the "c" after \xBC is a hexadecimal digit
// and would be taken into the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Origins,
    testing::Values(OriginCase{"https://updates.larkmoor.example", true},
                    OriginCase{"https://updates.larkmoor.example/", false},
                    OriginCase{"https://updates.larkmoor.example:443", false},
                    OriginCase{"https://updates.larkmoor.example:8443", true},
                    OriginCase{"https://updates.larkmoor.example:08443", false},
                    OriginCase{"https://Updates.larkmoor.example", false},
                    OriginCase{"HTTPS://updates.larkmoor.example", false},
                    OriginCase{"https://updates.larkmoor.example?", false},
                    OriginCase{"https://updates.larkmoor.example#", false},
                    OriginCase{"https://updates.larkmoor.example/v1", false},
                    OriginCase{"https://user@updates.larkmoor.example", false},
                    OriginCase{"http://updates.larkmoor.example", false},
                    OriginCase{"https://127.0.0.1:8443", true},
                    OriginCase{"https://[::1]:8443", true}, OriginCase{"https://0x7f.0.0.1", false},
                    OriginCase{"https://xn--bcher-kva.example", true},
                    OriginCase{"https://b\xC3\xBC"
                               "cher.example",
                               false},
                    OriginCase{" https://updates.larkmoor.example", false},
                    OriginCase{"https://updates.larkmoor.example.", true}, OriginCase{"", false}));

// The edited texts still load; it is acceptance that fails. Each line departs from an accepted
// combination in one point, and an empty list of origins or metadata keys is as unacceptable as a
// wrong value.
TEST(ConfigAccepted, RefusesOtherProductsChannelsArchitecturesAndVersions) {
  const Config shipped = shippedConfig();
  EXPECT_FALSE(configAccepted(shipped, "x86", kRunningVersion));
  EXPECT_FALSE(configAccepted(shipped, "", kRunningVersion));
  EXPECT_FALSE(configAccepted(shipped, kArchitecture, "0.1.3-beta.1"));
  EXPECT_FALSE(configAccepted(configFrom(shippedWith([](auto& v) { v["productId"] = "Ravelin"; })),
                              kArchitecture, kRunningVersion));
  EXPECT_FALSE(configAccepted(configFrom(shippedWith([](auto& v) { v["channel"] = "beta"; })),
                              kArchitecture, kRunningVersion));
  EXPECT_FALSE(configAccepted(
      configFrom(shippedWith([](auto& v) { v["allowedDownloadOrigins"] = ordered_json::array(); })),
      kArchitecture, kRunningVersion));
  EXPECT_FALSE(configAccepted(
      configFrom(shippedWith([](auto& v) { v["metadataKeys"] = ordered_json::array(); })),
      kArchitecture, kRunningVersion));
}

struct VersionCase {
  const char* text;
  bool valid;
  // Compared only when valid is true; the refused cases leave it empty.
  Version version;
};

class Versions : public testing::TestWithParam<VersionCase> {};

// The ASSERT on ok() ends the test on a mismatch, before either branch reads a value or an error
// that is not there.
TEST_P(Versions, ParseOnlyInPlainForm) {
  const VersionCase& c = GetParam();
  auto version = parseVersion(c.text);
  ASSERT_EQ(version.ok(), c.valid) << c.text;
  if (c.valid) {
    EXPECT_EQ(*version, c.version);
  } else {
    EXPECT_EQ(version.error().message, kTrustFailure);
  }
}

// Each part is limited to nine digits: 999999999 is taken, 1000000000 is not. A zero may stand
// alone but not lead, so "0.0.0" passes and "00.1.3" does not. Signs, suffixes, surrounding text,
// empty parts and digits outside ASCII are refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, Versions,
    testing::Values(VersionCase{"0.1.3", true, {0, 1, 3}}, VersionCase{"0.0.0", true, {0, 0, 0}},
                    VersionCase{
                        "999999999.999999999.999999999", true, {999999999, 999999999, 999999999}},
                    VersionCase{"1.10.0", true, {1, 10, 0}}, VersionCase{"0.01.3", false, {}},
                    VersionCase{"00.1.3", false, {}}, VersionCase{"0.1", false, {}},
                    VersionCase{"0.1.3.4", false, {}}, VersionCase{"0.1.3-beta", false, {}},
                    VersionCase{"0.1.3+build", false, {}}, VersionCase{"+0.1.3", false, {}},
                    VersionCase{"0.+1.3", false, {}}, VersionCase{"1000000000.0.0", false, {}},
                    VersionCase{"0..3", false, {}}, VersionCase{"0.1.", false, {}},
                    VersionCase{".1.3", false, {}}, VersionCase{"", false, {}},
                    VersionCase{"0.1.3 ", false, {}}, VersionCase{"v0.1.3", false, {}},
                    VersionCase{"0.1.\xD9\xA3", false, {}}));

// As text "1.10.0" would sort before "1.9.9", since "1" is less than "9". The parts must be
// compared as numbers from left to right.
TEST(Versions, CompareAsNumbers) {
  EXPECT_GT(*parseVersion("1.10.0"), *parseVersion("1.9.9"));
  EXPECT_GT(*parseVersion("0.1.10"), *parseVersion("0.1.9"));
  EXPECT_EQ(*parseVersion("0.1.3"), *parseVersion("0.1.3"));
  EXPECT_LT(*parseVersion("0.1.3"), *parseVersion("0.2.0"));
}

struct Base64Case {
  const char* text;
  bool valid;
  std::vector<std::uint8_t> bytes;
};

class Base64Url : public testing::TestWithParam<Base64Case> {};

// A byte string may have one accepted text only, so leftover bits must be zero and padding is
// refused.
TEST_P(Base64Url, DecodesOnlyTheCanonicalUnpaddedForm) {
  const Base64Case& c = GetParam();
  auto bytes = decodeBase64UrlStrict(c.text);
  ASSERT_EQ(bytes.ok(), c.valid) << c.text;
  if (c.valid) {
    EXPECT_EQ(*bytes, c.bytes);
  } else {
    EXPECT_EQ(bytes.error().message, kTrustFailure);
  }
}

// Two characters carry 12 bits, one byte and 4 leftover bits. "AQ" is 000000 010000, which gives
// 0x01 and leftover 0000; "AB" is 000000 000001, whose leftover 0001 is refused. Three characters
// leave 2 bits: "_-8" is 63, 62, 60, giving 0xFF, 0xEF and leftover 00. A length of 1 or 5 cannot
// occur, as a single extra character holds less than a byte.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Url,
    testing::Values(
        Base64Case{"AA", true, {0x00}}, Base64Case{"AQ", true, {0x01}}, Base64Case{"AB", false, {}},
        Base64Case{"AAE", true, {0x00, 0x01}}, Base64Case{"AAF", false, {}},
        Base64Case{"_-8", true, {0xFF, 0xEF}}, Base64Case{"AAAA", true, {0, 0, 0}},
        Base64Case{"A", false, {}}, Base64Case{"AAAAA", false, {}}, Base64Case{"", false, {}},
        Base64Case{"AA==", false, {}}, Base64Case{"AA=", false, {}}, Base64Case{"+/8", false, {}},
        Base64Case{"A A", false, {}}, Base64Case{"AA\n", false, {}},
        Base64Case{"Zm9vYmFy", true, {'f', 'o', 'o', 'b', 'a', 'r'}},
        Base64Case{"Zm9vYg", true, {'f', 'o', 'o', 'b'}}, Base64Case{"Zm9vYh", false, {}}));

// Each round tests the bytes gathered so far and then appends one, so round n works on n bytes and
// the lengths 0 to 69 cover the three possible remainders modulo 3. The cast wraps the values: 7 *
// 37 + 11 = 270 becomes 14. The empty string is the exception to the round trip, because decoding
// refuses an empty text.
TEST(Base64Url, EveryByteStringHasExactlyOneText) {
  std::vector<std::uint8_t> bytes;
  for (int length = 0; length < 70; ++length) {
    const std::string text = encodeBase64Url(bytes);
    EXPECT_EQ(text.find('='), std::string::npos);
    if (length == 0) {
      EXPECT_FALSE(decodeBase64UrlStrict(text).ok());
    } else {
      EXPECT_EQ(*decodeBase64UrlStrict(text), bytes);
    }
    bytes.push_back(static_cast<std::uint8_t>(length * 37 + 11));
  }
}

// A metadata key changed by `change` must make the configuration unusable.
class RefusedMetadataKey : public testing::TestWithParam<RefusedText> {};

// Spoils the last character of a coordinate without changing the bytes it stands for. 32 bytes are
// 256 bits, and 43 characters hold 258, so the last character has 2 leftover bits. The text must
// not be empty and must end in a character of the alphabet.
std::string withLastCharacterBitsSet(std::string text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::size_t value = kAlphabet.find(text.back());
  // The position in the alphabet is the 6-bit value. Clearing the low two bits and setting the
  // lowest turns "8" (60, 111100) into "9" (61, 111101), so the leftover becomes 01 and a strict
  // decoder must refuse it.
  text.back() = kAlphabet[(value & ~std::size_t{3}) | 1];
  return text;
}

// These texts do load, unlike those of RefusedConfigText, although both tables use the same case
// type. The fault lies in a value that configAccepted examines, and installationAllowed has to
// refuse along with it.
TEST_P(RefusedMetadataKey, MakesTheConfigurationUnaccepted) {
  auto config = readUpdateConfig(GetParam().text());
  ASSERT_TRUE(config.ok());
  EXPECT_FALSE(configAccepted(*config, kArchitecture, kRunningVersion));
  EXPECT_FALSE(installationAllowed(*config, kRunningVersion, false));
}

std::string shippedWithMetadataKey(const std::function<void(ordered_json&)>& change) {
  return shippedWith([&](auto& v) { change(v["metadataKeys"][0]); });
}

// The key identifiers with test prefixes are otherwise ordinary names, and each case alters the
// shipped key in one respect. For an identifier, both the empty text and one of 81 characters are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedMetadataKey,
    testing::Values(
        RefusedText{"TestKeyId",
                    [] { return shippedWithMetadataKey([](auto& k) { k["kid"] = "test-1"; }); }},
        RefusedText{"DevKeyId",
                    [] { return shippedWithMetadataKey([](auto& k) { k["kid"] = "dev-1"; }); }},
        RefusedText{"VectorKeyId",
                    [] { return shippedWithMetadataKey([](auto& k) { k["kid"] = "vector-1"; }); }},
        RefusedText{"VmKeyId",
                    [] { return shippedWithMetadataKey([](auto& k) { k["kid"] = "vm-1"; }); }},
        RefusedText{"EmptyKeyId",
                    [] { return shippedWithMetadataKey([](auto& k) { k["kid"] = ""; }); }},
        RefusedText{"LongKeyId",
                    [] {
                      return shippedWithMetadataKey(
                          [](auto& k) { k["kid"] = std::string(81, 'k'); });
                    }},
        RefusedText{"SecondKeyWithTheSameKid",
                    [] {
                      // The second key borrows the point of the package key, so it is well formed
                      // and differs from the first metadata key; what the two share is the kid.
                      return shippedWith([](auto& v) {
                        ordered_json second = v["packageKeys"][0];
                        second["kid"] = v["metadataKeys"][0]["kid"];
                        v["metadataKeys"].push_back(second);
                      });
                    }},
        RefusedText{"XOf44Characters",
                    [] {
                      // The added "A" is a legal character with six zero bits: 44 characters give
                      // 33 bytes, one more than a coordinate may have. The word template is needed
                      // because the type of k depends on the generic lambda.
                      return shippedWithMetadataKey(
                          [](auto& k) { k["x"] = k["x"].template get<std::string>() + "A"; });
                    }},
        RefusedText{"XWithLeftoverBits",
                    [] {
                      return shippedWithMetadataKey([](auto& k) {
                        k["x"] = withLastCharacterBitsSet(k["x"].template get<std::string>());
                      });
                    }},
        RefusedText{"YPadded",
                    [] {
                      // 43 characters and one "=" are the usual padded form of 32 bytes, which
                      // other decoders take; here it must be refused.
                      return shippedWithMetadataKey(
                          [](auto& k) { k["y"] = k["y"].template get<std::string>() + "="; });
                    }},
        RefusedText{"OtherCurve",
                    [] { return shippedWithMetadataKey([](auto& k) { k["crv"] = "P-384"; }); }},
        RefusedText{"OtherKeyType",
                    [] { return shippedWithMetadataKey([](auto& k) { k["kty"] = "OKP"; }); }},
        RefusedText{"OtherAlgorithm",
                    [] { return shippedWithMetadataKey([](auto& k) { k["alg"] = "ES384"; }); }},
        RefusedText{"EncryptionUse",
                    [] { return shippedWithMetadataKey([](auto& k) { k["use"] = "enc"; }); }}),
    [](const auto& test) { return std::string(test.param.name); });

// The result is the marker 0x04 for an uncompressed point, then x in bytes 1 to 32 and y from byte
// 33 on. Signature checks that take this form depend on that order.
TEST(KeyFromJwk, GivesTheUncompressedPoint) {
  const Config config = shippedConfig();
  auto point = keyFromJwk(config.metadataKeys[0]);
  ASSERT_TRUE(point.ok());
  EXPECT_EQ((*point)[0], 0x04);
  const Bytes x = *decodeBase64UrlStrict(config.metadataKeys[0].x);
  const Bytes y = *decodeBase64UrlStrict(config.metadataKeys[0].y);
  EXPECT_TRUE(std::equal(x.begin(), x.end(), point->begin() + 1));
  EXPECT_TRUE(std::equal(y.begin(), y.end(), point->begin() + 33));
}

// The prefix must stand at the very start, in lower case and with its hyphen: "dev-" alone counts,
// while "vm", "devel" and "vkz-test-1" do not. An empty identifier is no test identifier either;
// configAccepted refuses it by a rule of its own.
TEST(TestKeyIds, AreTheFourPrefixesCaseSensitive) {
  for (const char* kid : {"dev-", "dev-1", "test-a", "vector-", "vm-x"}) {
    EXPECT_TRUE(isTestKeyId(kid)) << kid;
  }
  for (const char* kid : {"Dev-1", "TEST-a", "vm", "vkz-test-1", "devel", " vm-1", ""}) {
    EXPECT_FALSE(isTestKeyId(kid)) << kid;
  }
}

class RefusedPackageKeys : public testing::TestWithParam<RefusedText> {};

// Bad package keys stop the installation but leave the configuration accepted, so the rules for
// the two kinds of keys have to stay separate. Moving a package key check into configAccepted
// would fail the last line.
TEST_P(RefusedPackageKeys, MakeTheSignedPackageModeUnusable) {
  auto config = readUpdateConfig(GetParam().text());
  ASSERT_TRUE(config.ok());
  EXPECT_FALSE(signedPackageModeUsable(*config));
  EXPECT_FALSE(installationAllowed(*config, kRunningVersion, false));
  EXPECT_TRUE(configAccepted(*config, kArchitecture, kRunningVersion));
}

// Hands over the package key to be changed and the metadata key to copy from, for the cases in
// which the two must not coincide.
std::string shippedWithPackageKey(
    const std::function<void(ordered_json&, const ordered_json&)>& change) {
  return shippedWith([&](auto& v) { change(v["packageKeys"][0], v["metadataKeys"][0]); });
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPackageKeys,
    testing::Values(
        RefusedText{"KidOfTheMetadataKey",
                    [] {
                      return shippedWithPackageKey(
                          [](auto& p, const auto& m) { p["kid"] = m["kid"]; });
                    }},
        RefusedText{"PointOfTheMetadataKey",
                    [] {
                      // The kid still differs here, so comparing identifiers alone would miss that
                      // one key serves both purposes.
                      return shippedWithPackageKey([](auto& p, const auto& m) {
                        p["x"] = m["x"];
                        p["y"] = m["y"];
                      });
                    }},
        RefusedText{
            "Empty",
            [] { return shippedWith([](auto& v) { v["packageKeys"] = ordered_json::array(); }); }},
        RefusedText{"Absent", [] { return shippedWith([](auto& v) { v.erase("packageKeys"); }); }},
        RefusedText{
            "VmKeyId",
            [] { return shippedWithPackageKey([](auto& p, const auto&) { p["kid"] = "vm-1"; }); }},
        RefusedText{"TwoWithOneKid",
                    [] {
                      // The x taken from the y of the metadata key keeps the two points apart, so
                      // that the kid is what the keys have in common.
                      return shippedWith([](auto& v) {
                        ordered_json second = v["packageKeys"][0];
                        second["x"] = v["metadataKeys"][0]["y"];
                        v["packageKeys"].push_back(second);
                      });
                    }},
        RefusedText{"TwoWithOnePoint",
                    [] {
                      // The reverse of the case above: a new kid on an unchanged point is still a
                      // repeated key.
                      return shippedWith([](auto& v) {
                        ordered_json second = v["packageKeys"][0];
                        second["kid"] = "vkz-viewer-package-2026-02";
                        v["packageKeys"].push_back(second);
                      });
                    }},
        RefusedText{
            "MalformedPackageKey",
            [] { return shippedWithPackageKey([](auto& p, const auto&) { p["crv"] = "P-521"; }); }},
        RefusedText{
            "AuthenticodeKind",
            [] { return shippedWith([](auto& v) { v["packageKind"] = "authenticode"; }); }}),
    [](const auto& test) { return std::string(test.param.name); });

// Separates two layers. packageKeysValid judges the keys in themselves and against the metadata
// keys, and signedPackageModeUsable adds the ban on test identifiers. Neither list may be empty:
// without metadata keys, otherwise good package keys are not valid.
TEST(PackageKeysValid, DoesNotAskForTestKeyIds) {
  Config config = shippedConfig();
  config.packageKeys[0].kid = "test-package";
  EXPECT_TRUE(packageKeysValid(config.packageKeys, config.metadataKeys));
  EXPECT_FALSE(signedPackageModeUsable(config));
  EXPECT_FALSE(packageKeysValid(config.packageKeys, {}));
  EXPECT_FALSE(packageKeysValid({}, config.metadataKeys));
}

// The Authenticode kind: installation needs well-formed approved publishers.
struct PublisherCase {
  const char* name;
  std::vector<Publisher> publishers;
  // The expected answer outside portable mode; in portable mode the test expects a refusal for
  // each case.
  bool allowed;
};

class AuthenticodePublishers : public testing::TestWithParam<PublisherCase> {};

TEST_P(AuthenticodePublishers, DecideWhetherInstallationIsAllowed) {
  Config config = configFrom(shippedWith([](auto& v) {
    v["packageKind"] = "authenticode";
    v.erase("packageKeys");
  }));
  // Set on the loaded Config and not in the JSON text, so malformed entries reach
  // installationAllowed without depending on what the reader lets through.
  config.publishers = GetParam().publishers;
  EXPECT_EQ(installationAllowed(config, kRunningVersion, false), GetParam().allowed);
  EXPECT_FALSE(installationAllowed(config, kRunningVersion, true));
}

// 64 lower-case hexadecimal digits, the length of a SHA-256 digest of 32 bytes.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A subject needs at least one character that is not white space, where white space outside ASCII
// counts too; blanks around a real subject, as in " CN=Other ", do no harm. The digest must have
// 64 lower-case digits, so substr(1) with 63 fails. One malformed entry blocks the installation
// even beside a good one, while two entries may share a digest.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthenticodePublishers,
    testing::Values(
        PublisherCase{"OneWellFormed", {{"CN=Larkmoor", kDigest}}, true},
        PublisherCase{"None", {}, false},
        PublisherCase{"SubjectOfSpaces", {{"   ", kDigest}}, false},
        PublisherCase{"SubjectOfUnicodeWhiteSpace", {{"\xC2\xA0\xE3\x80\x80\t", kDigest}}, false},
        PublisherCase{"EmptySubject", {{"", kDigest}}, false},
        PublisherCase{
            "UpperCaseDigest",
            {{"CN=Larkmoor", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"}},
            false},
        PublisherCase{"ShortDigest", {{"CN=Larkmoor", kDigest.substr(1)}}, false},
        PublisherCase{"SecondMalformed", {{"CN=Larkmoor", kDigest}, {"CN=Other", "xyz"}}, false},
        PublisherCase{"TwoWellFormed", {{"CN=Larkmoor", kDigest}, {" CN=Other ", kDigest}}, true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace ravelin::updates
