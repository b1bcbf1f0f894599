// The update tokens: every rule of the signed offer and of the package
// signature, with keys and tokens made in the test.
#include "updates/tokens.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "updates/test_keys.h"

namespace ravelin::updates {
namespace {

using nlohmann::ordered_json;
using testing_keys::base64Url;
using testing_keys::TestKey;

// Passed to the verifier as the current time. The cases write iat and exp as offsets from it, so
// no outcome depends on when the tests run.
constexpr std::uint64_t kNow = 1'800'000'000;
const std::string kOrigin = "https://updates.larkmoor.example";
// 64 lower-case hexadecimal digits. The same text has to stand in the package claims, in the
// release and in the package address, so a case that changes it in one place makes the three
// disagree.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// One offer as a well-behaved server signs it: the signed package kind, a
// release newer than 0.1.3, within its time window.
struct Offer {
  // Both key pairs must stay declared above the two key lists: members are initialised in
  // declaration order, and the lists call jwk() on the pairs. TestKey holds a unique_ptr, so an
  // Offer can't be copied, and each test builds its own.
  TestKey metadataKey;
  TestKey packageKey;
  std::vector<MetadataKey> metadataKeys{metadataKey.jwk("vkz-update-2026-01")};
  std::vector<MetadataKey> packageKeys{packageKey.jwk("vkz-viewer-package-2026-01")};
  std::vector<std::string> origins{kOrigin};
  // 32 bytes, which make 43 characters of unpadded Base64url. claims() echoes this field and
  // verify() expects it, so a change made before claims() alters both sides alike.
  std::string nonce = base64Url(std::string(32, '\x5A'));
  // Read by claims() and by verify(). Set it before calling claims(), or the signed claim and the
  // expected value differ and the offer is refused for that reason alone.
  std::string currentVersion = "0.1.3";
  // Read anew on each call of release(), packageClaims() and verify(). Changing it between signing
  // and verifying gives an offer of one kind that is checked as the other.
  std::string kind = "vkz-signed-msi";  // the signed kind the offer is made for

  [[nodiscard]] std::string extension() const { return kind == "vkz-signed-deb" ? ".deb" : ".msi"; }

  // The kid comes from the key passed in, not from the key that later signs. The cases use this to
  // name one key and sign with a different one. ordered_json keeps the insertion order, so the
  // dumped header starts with alg.
  [[nodiscard]] ordered_json header(std::string_view typ, const MetadataKey& key) const {
    return {{"alg", "ES256"}, {"kid", key.kid}, {"typ", typ}};
  }

  // Version, size and digest repeat the values in release(), and the verifier refuses an offer
  // where the two differ. A new value for one of them therefore goes into both functions. There is
  // no address among these claims, so the address can change without signing the package token
  // again.
  [[nodiscard]] ordered_json packageClaims() const {
    return {{"v", 1U},
            {"iss", "vkz-release"},
            {"aud", "vkz-package-install"},
            {"artifactKind", kind},
            {"productId", "ravelin"},
            {"channel", "stable"},
            {"platform", std::string(kPlatform)},
            {"arch", std::string(kArchitecture)},
            {"version", "0.2.0"},
            {"size", 123456U},
            {"sha256", kDigest}};
  }

  // Signs whatever claims it is given without comparing them with release(), which lets a case put
  // a validly signed package token beside a release it doesn't match.
  [[nodiscard]] std::string packageToken(const ordered_json& claims) const {
    return packageKey.compact(header("vkz-package-signature+jwt", packageKeys[0]).dump(),
                              claims.dump());
  }

  // The package signature is a complete compact token with its own header and claims, nested as
  // text in the metadata payload. Editing a field of the returned object leaves that inner token
  // as it was signed; resignPackage() replaces it.
  [[nodiscard]] ordered_json release() const {
    return {{"releaseId", "ravelin-0.2.0"},
            {"version", "0.2.0"},
            {"url", kOrigin + "/packages/" + kDigest + extension()},
            {"size", 123456U},
            {"sha256", kDigest},
            {"notes", "Neue Prüfregeln."},
            {"artifactKind", kind},
            {"packageSignature", packageToken(packageClaims())}};
  }

  // The time window is 10 + 290 = 300 seconds, well inside the 600 that the table accepts as the
  // longest. The sequence of 42 is the value the stored-sequence cases are measured against, with
  // 42 accepted and 43 refused.
  [[nodiscard]] ordered_json claims() const {
    return {{"v", 1U},
            {"iss", "vkz-services"},
            {"aud", "vkz-updates"},
            {"productId", "ravelin"},
            {"channel", "stable"},
            {"platform", std::string(kPlatform)},
            {"arch", std::string(kArchitecture)},
            {"currentVersion", currentVersion},
            {"nonce", nonce},
            {"sequence", 42U},
            {"iat", kNow - 10},
            {"exp", kNow + 290},
            {"release", release()}};
  }

  // The payload is signed as given, so a case edits the claims first and calls this last. The
  // refusal then comes from the edited claim and not from a broken signature.
  [[nodiscard]] std::string token(const ordered_json& payload) const {
    return metadataKey.compact(header("vkz-update+jwt", metadataKeys[0]).dump(), payload.dump());
  }

  // The default stored sequence of 0 lies below the offer's 42, so the replay rule stays out of
  // the way unless a case passes its own value. With signedKind false, a null pointer takes the
  // place of the package keys, which is how the Authenticode kind is chosen.
  framework::Result<Claims> verify(std::string_view text, std::uint64_t stored = 0,
                                   bool signedKind = true) const {
    // The expected version, nonce, origins, keys and kind are read from the fields at this moment,
    // not from the time the token was made.
    return verifyMetadataToken(text, metadataKeys, kArchitecture, currentVersion, nonce, origins,
                               kNow, stored, signedKind ? &packageKeys : nullptr, kind);
  }
};

// One message covers the refusals, so a test can't tell from it which rule applied. A new case
// should thus break a single rule and leave the rest of the offer valid. The ASSERT leaves only
// this helper when it fails, and the calling test goes on.
void expectTrustFailure(const framework::Result<Claims>& result) {
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "Update-Metadaten konnten nicht vertrauenswürdig geprüft werden.");
}

TEST(MetadataToken, AWellFormedOfferIsAccepted) {
  Offer offer;
  auto claims = offer.verify(offer.token(offer.claims()));
  // Stops the test before claims-> would reach into a result that holds an error. The check of
  // release.has_value() further down does the same for the release.
  ASSERT_TRUE(claims.ok()) << claims.error();
  EXPECT_EQ(claims->sequence, 42U);
  EXPECT_EQ(claims->iat, kNow - 10);
  EXPECT_EQ(claims->exp, kNow + 290);
  ASSERT_TRUE(claims->release.has_value());
  EXPECT_EQ(claims->release->releaseId, "ravelin-0.2.0");
  EXPECT_EQ(claims->release->notes, "Neue Prüfregeln.");
  EXPECT_EQ(claims->release->size, 123456U);
  EXPECT_TRUE(claims->release->packageSignature.has_value());
}

TEST(MetadataToken, NullReleaseMeansNoNewerRelease) {
  Offer offer;
  ordered_json claims = offer.claims();
  // The key stays present with a null value, which is the valid way to say that there is no
  // release. Further down the key itself is erased, and that is refused as a missing claim.
  claims["release"] = nullptr;
  auto verified = offer.verify(offer.token(claims));
  ASSERT_TRUE(verified.ok());
  EXPECT_FALSE(verified->release.has_value());
  claims.erase("release");
  expectTrustFailure(offer.verify(offer.token(claims)));
}

// A claim changed by `change` decides the outcome.
struct ClaimsCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores. The test of the Debian kind also compares it with "Msi256",
  // so renaming that case means changing the comparison too.
  const char* name;
  // Runs after the claims are built and before they are signed. A change to the release's version,
  // size or digest also needs resignPackage(), or the case is refused for the mismatch with the
  // package token instead of for its own rule.
  std::function<void(ordered_json&, const Offer&)> change;
  bool accepted;
  // The highest sequence seen so far, as handed to the verifier. An offer with an equal sequence
  // is still accepted, a lower one is not.
  std::uint64_t stored = 0;
};

// Two TEST_P bodies share this fixture, so each row of the table runs once for the installer kind
// and once for the Debian kind. A new row must hold for both.
class MetadataClaims : public testing::TestWithParam<ClaimsCase> {};

TEST_P(MetadataClaims, DecideTheOffer) {
  Offer offer;
  ordered_json claims = offer.claims();
  // The change gets the offer as well as the claims, because signing a new package token needs the
  // offer's package key.
  GetParam().change(claims, offer);
  auto verified = offer.verify(offer.token(claims), GetParam().stored);
  if (GetParam().accepted) {
    EXPECT_TRUE(verified.ok()) << verified.error();
  } else {
    expectTrustFailure(verified);
  }
}

void setReleaseNotes(ordered_json& claims, std::string notes) {
  // The notes are no part of the package claims, so no new package token is needed. The table's
  // limits fit 4000 UTF-16 units: 4000 three-byte characters (12000 bytes) count as 4000 and pass,
  // 2000 four-byte characters count twice, again 4000, and pass, while 2001 of them count as 4002
  // and fail.
  claims["release"]["notes"] = std::move(notes);
}

// The count is of pieces, not of bytes: a three-byte piece repeated 4000 times gives 12000 bytes.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

// The release's package token made anew for changed release fields.
void resignPackage(ordered_json& claims, const Offer& offer,
                   const std::function<void(ordered_json&)>& change) {
  // Starts from the offer's own package claims and not from the edited release, so the caller
  // makes the same change in both places when they should agree. A caller that changes only the
  // package claims gets a correctly signed token for a different package.
  ordered_json packageClaims = offer.packageClaims();
  change(packageClaims);
  claims["release"]["packageSignature"] = offer.packageToken(packageClaims);
}

// The same table for an offer of the Debian kind: its address ends in
// ".deb", and the Windows Installer's version bounds do not apply.
TEST_P(MetadataClaims, DecideTheOfferOfTheDebianKind) {
  Offer offer;
  // Must come before claims(), which takes the address extension and both artifactKind claims from
  // this field.
  offer.kind = "vkz-signed-deb";
  ordered_json claims = offer.claims();
  GetParam().change(claims, offer);
  // The ReleaseAsText case leaves a string here, and a string has no keys to look up. The type
  // test comes first so that the key test runs on an object.
  if (claims["release"].is_object() && claims["release"].contains("url")) {
    std::string url = claims["release"]["url"];
    // The offer already ends its own address in ".deb". This catches a case that wrote the whole
    // address itself, as UpperCaseDigest does: its last four characters are replaced, so the
    // refusal comes from the digest and not from the extension.
    if (url.ends_with(".msi")) {
      claims["release"]["url"] = url.substr(0, url.size() - 4) + ".deb";
    }
  }
  // Version 256.0.0 is newer than 0.1.3 and breaks nothing but the installer's bound of 255, so
  // for the Debian kind this one row turns from refused to accepted.
  const bool accepted = GetParam().accepted || std::string_view(GetParam().name) == "Msi256";
  auto verified = offer.verify(offer.token(claims), GetParam().stored);
  if (accepted) {
    EXPECT_TRUE(verified.ok()) << verified.error();
  } else {
    expectTrustFailure(verified);
  }
}

TEST(MetadataToken, AnOfferOfOneSignedKindFailsForTheOther) {
  for (const auto& [made, checked] :
       {std::pair<std::string, std::string>{"vkz-signed-msi", "vkz-signed-deb"},
        std::pair<std::string, std::string>{"vkz-signed-deb", "vkz-signed-msi"}}) {
    Offer offer;
    offer.kind = made;
    // Built while the offer still has the first kind and never rebuilt, so both verifications see
    // the same claims and only the expected kind differs. The accepted one shows that nothing else
    // is wrong with the offer.
    const ordered_json claims = offer.claims();
    EXPECT_TRUE(offer.verify(offer.token(claims)).ok()) << made;
    offer.kind = checked;
    expectTrustFailure(offer.verify(offer.token(claims)));
  }
}

// Most limits are tested on both sides. An iat of now passes and one second later fails; an exp
// one second ahead passes and an exp of now fails. A window of 300 + 300 = 600 seconds passes and
// 601 fails. The sequence limit itself is refused, and one less is accepted. Each change is made
// before signing, so the signature over the metadata is valid in these rows.
INSTANTIATE_TEST_SUITE_P(
    Table, MetadataClaims,
    testing::Values(
        ClaimsCase{"IssuedNowExpiringInOneSecond",
                   [](auto& c, auto&) { c["iat"] = kNow; c["exp"] = kNow + 1; }, true},
        ClaimsCase{"ExpiringNow", [](auto& c, auto&) { c["exp"] = kNow; }, false},
        ClaimsCase{"Expired", [](auto& c, auto&) { c["iat"] = kNow - 600; c["exp"] = kNow - 1; }, false},
        ClaimsCase{"IssuedInTheFuture", [](auto& c, auto&) { c["iat"] = kNow + 1; c["exp"] = kNow + 2; }, false},
        ClaimsCase{"Window600", [](auto& c, auto&) { c["iat"] = kNow - 300; c["exp"] = kNow + 300; }, true},
        ClaimsCase{"Window601", [](auto& c, auto&) { c["iat"] = kNow - 300; c["exp"] = kNow + 301; }, false},
        ClaimsCase{"ExpiryBeyond2To53",
                   [](auto& c, auto&) { c["iat"] = kSequenceLimit - 5; c["exp"] = kSequenceLimit; }, false},
        ClaimsCase{"ExpiryBeforeIssue", [](auto& c, auto&) { c["iat"] = kNow; c["exp"] = kNow - 5; }, false},
        ClaimsCase{"SequenceEqualToStored", [](auto&, auto&) {}, true, 42},
        ClaimsCase{"SequenceBelowStored", [](auto&, auto&) {}, false, 43},
        ClaimsCase{"Sequence2To53", [](auto& c, auto&) { c["sequence"] = kSequenceLimit; }, false},
        ClaimsCase{"Sequence2To53Minus1", [](auto& c, auto&) { c["sequence"] = kSequenceLimit - 1; }, true},
        ClaimsCase{"VersionTwo", [](auto& c, auto&) { c["v"] = 2U; }, false},
        ClaimsCase{"OtherIssuer", [](auto& c, auto&) { c["iss"] = "vkz-release"; }, false},
        ClaimsCase{"OtherAudience", [](auto& c, auto&) { c["aud"] = "vkz-package-install"; }, false},
        ClaimsCase{"OtherProduct", [](auto& c, auto&) { c["productId"] = "Ravelin"; }, false},
        ClaimsCase{"OtherChannel", [](auto& c, auto&) { c["channel"] = "beta"; }, false},
        ClaimsCase{"OtherPlatform", [](auto& c, auto&) { c["platform"] = "windows"; }, false},
        ClaimsCase{"OtherArchitecture", [](auto& c, auto&) { c["arch"] = "x64"; }, false},
        ClaimsCase{"OtherCurrentVersion", [](auto& c, auto&) { c["currentVersion"] = "0.1.2"; }, false},
        ClaimsCase{"OtherNonce", [](auto& c, auto&) { c["nonce"] = base64Url(std::string(32, 'x')); }, false},
        ClaimsCase{"SequenceAsText", [](auto& c, auto&) { c["sequence"] = "42"; }, false},
        ClaimsCase{"NegativeSequence", [](auto& c, auto&) { c["sequence"] = -1; }, false},
        ClaimsCase{"FractionalIssueTime", [](auto& c, auto&) { c["iat"] = 1.5; }, false},
        ClaimsCase{"ExtraClaim", [](auto& c, auto&) { c["jti"] = "x"; }, false},
        ClaimsCase{"MissingSequence", [](auto& c, auto&) { c.erase("sequence"); }, false},
        ClaimsCase{"ReleaseAsText", [](auto& c, auto&) { c["release"] = "0.2.0"; }, false},
        ClaimsCase{"ReleaseWithExtraKey", [](auto& c, auto&) { c["release"]["channel"] = "stable"; }, false},
        ClaimsCase{"ReleaseWithoutNotes", [](auto& c, auto&) { c["release"].erase("notes"); }, false},
        ClaimsCase{"ReleaseIdEmpty", [](auto& c, auto&) { c["release"]["releaseId"] = ""; }, false},
        ClaimsCase{"ReleaseId128", [](auto& c, auto&) { c["release"]["releaseId"] = std::string(128, 'r'); }, true},
        ClaimsCase{"ReleaseId129", [](auto& c, auto&) { c["release"]["releaseId"] = std::string(129, 'r'); }, false},
        ClaimsCase{"ReleaseOfTheRunningVersion",
                   [](auto& c, auto& o) {
                     // The release and its package token both say 0.1.3, the running version. They
                     // agree with each other, so what refuses the offer is that an equal version
                     // isn't newer.
                     c["release"]["version"] = "0.1.3";
                     resignPackage(c, o, [](auto& p) { p["version"] = "0.1.3"; });
                   },
                   false},
        ClaimsCase{"ReleaseOlderThanTheRunningVersion",
                   [](auto& c, auto& o) {
                     c["release"]["version"] = "0.1.2";
                     resignPackage(c, o, [](auto& p) { p["version"] = "0.1.2"; });
                   },
                   false},
        ClaimsCase{"ReleaseVersionMalformed",
                   [](auto& c, auto& o) {
                     // Two parts instead of three. The package token carries the same text, so the
                     // form of the version decides and not a mismatch.
                     c["release"]["version"] = "0.2";
                     resignPackage(c, o, [](auto& p) { p["version"] = "0.2"; });
                   },
                   false},
        ClaimsCase{"SizeZero",
                   [](auto& c, auto& o) {
                     // Zero is refused even though the signed package claims confirm it, so
                     // agreement between the two sizes isn't enough.
                     c["release"]["size"] = 0U;
                     resignPackage(c, o, [](auto& p) { p["size"] = 0U; });
                   },
                   false},
        ClaimsCase{"Size2To30",
                   [](auto& c, auto& o) {
                     // The maximum itself is still allowed and one byte more is refused. This
                     // differs from kSequenceLimit, where the limit itself is already out of
                     // range.
                     c["release"]["size"] = kMaxPackageSize;
                     resignPackage(c, o, [](auto& p) { p["size"] = kMaxPackageSize; });
                   },
                   true},
        ClaimsCase{"SizeAbove2To30",
                   [](auto& c, auto& o) {
                     c["release"]["size"] = kMaxPackageSize + 1;
                     resignPackage(c, o, [](auto& p) { p["size"] = kMaxPackageSize + 1; });
                   },
                   false},
        ClaimsCase{"UpperCaseDigest",
                   [](auto& c, auto& o) {
                     // A copy, because kDigest is const and shared by the other cases. Only the
                     // letters change; toupper leaves the digits as they are.
                     std::string upper = kDigest;
                     for (char& ch : upper) { ch = static_cast<char>(std::toupper(ch));
}
                     c["release"]["sha256"] = upper;
                     // Release, address and package token all carry the upper-case text, so they
                     // match each other and the letter case is the one thing left to refuse.
                     c["release"]["url"] = kOrigin + "/packages/" + upper + ".msi";
                     resignPackage(c, o, [&](auto& p) { p["sha256"] = upper; });
                   },
                   false},
        ClaimsCase{"Notes4000FromTheBasicPlane",
                   [](auto& c, auto&) { setReleaseNotes(c, repeated("\xE2\x82\xAC", 4000)); }, true},
        ClaimsCase{"Notes4001FromTheBasicPlane",
                   [](auto& c, auto&) { setReleaseNotes(c, repeated("a", 4001)); }, false},
        ClaimsCase{"Notes2000OutsideTheBasicPlane",
                   [](auto& c, auto&) { setReleaseNotes(c, repeated("\xF0\x9F\x98\x80", 2000)); }, true},
        ClaimsCase{"Notes2001OutsideTheBasicPlane",
                   [](auto& c, auto&) { setReleaseNotes(c, repeated("\xF0\x9F\x98\x80", 2001)); }, false},
        ClaimsCase{"Notes16001Bytes", [](auto& c, auto&) { setReleaseNotes(c, repeated("a", 16001)); }, false},
        ClaimsCase{"PackageSignatureNull", [](auto& c, auto&) { c["release"]["packageSignature"] = nullptr; }, false},
        ClaimsCase{"PackageSignatureAbsent", [](auto& c, auto&) { c["release"].erase("packageSignature"); }, false},
        ClaimsCase{"PackageSignatureForAnotherSize",
                   [](auto& c, auto& o) { resignPackage(c, o, [](auto& p) { p["size"] = 123457U; }); }, false},
        ClaimsCase{"PackageSignatureForAnotherVersion",
                   [](auto& c, auto& o) { resignPackage(c, o, [](auto& p) { p["version"] = "0.2.1"; }); }, false},
        ClaimsCase{"PackageSignatureForAnotherDigest",
                   [](auto& c, auto& o) {
                     // Still 64 hexadecimal digits, so the form is right and only the difference
                     // from the release's digest counts.
                     resignPackage(c, o, [](auto& p) { p["sha256"] = std::string(64, 'a'); });
                   },
                   false},
        ClaimsCase{"PackageSignatureOfAnotherIssuer",
                   [](auto& c, auto& o) { resignPackage(c, o, [](auto& p) { p["iss"] = "vkz-services"; }); }, false},
        ClaimsCase{"PackageSignatureForAnotherAudience",
                   [](auto& c, auto& o) { resignPackage(c, o, [](auto& p) { p["aud"] = "vkz-updates"; }); }, false},
        ClaimsCase{"PackageSignatureForAnotherArchitecture",
                   [](auto& c, auto& o) { resignPackage(c, o, [](auto& p) { p["arch"] = "x86"; }); }, false},
        ClaimsCase{"PackageSignatureForAnotherKind",
                   [](auto& c, auto& o) {
                     // Only the inner token names the other kind; the release keeps the offer's
                     // own. The two have to match.
                     resignPackage(c, o, [](auto& p) { p["artifactKind"] = "authenticode"; });
                   },
                   false},
        ClaimsCase{"PackageSignatureWithExtraClaim",
                   [](auto& c, auto& o) { resignPackage(c, o, [](auto& p) { p["url"] = kOrigin; }); }, false},
        ClaimsCase{"PackageSignatureByTheMetadataKey",
                   [](auto& c, auto& o) {
                     // The header names the package key, but the metadata key signs. The lookup by
                     // kid finds a key, and the signature then fails against it: holding the
                     // metadata key isn't enough to vouch for a package.
                     c["release"]["packageSignature"] = o.metadataKey.compact(
                         o.header("vkz-package-signature+jwt", o.packageKeys[0]).dump(),
                         o.packageClaims().dump());
                   },
                   false},
        ClaimsCase{"PackageSignatureWithTheMetadataType",
                   [](auto& c, auto& o) {
                     // Key, kid and claims are those of a good package token, and the signature is
                     // valid. The typ alone is wrong, which shows that a token made for one
                     // purpose isn't taken for the other.
                     c["release"]["packageSignature"] = o.packageKey.compact(
                         o.header("vkz-update+jwt", o.packageKeys[0]).dump(), o.packageClaims().dump());
                   },
                   false},
        ClaimsCase{"ReleaseKindAuthenticode",
                   [](auto& c, auto&) { c["release"]["artifactKind"] = "authenticode"; }, false},
        ClaimsCase{"Msi256",
                   [](auto& c, auto& o) {
                     c["release"]["version"] = "256.0.0";
                     resignPackage(c, o, [](auto& p) { p["version"] = "256.0.0"; });
                   },
                   false},
        ClaimsCase{"Msi255_255_65535",
                   [](auto& c, auto& o) {
                     // The highest value the installer kind takes in each of the three parts. It
                     // must pass for both kinds, whereas Msi256 above passes only for the Debian
                     // one.
                     c["release"]["version"] = "255.255.65535";
                     resignPackage(c, o, [](auto& p) { p["version"] = "255.255.65535"; });
                   },
                   true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MetadataToken, ANewerPatchNumberCountsAsNumber) {
  Offer offer;
  // Compared as text, "0.1.10" would sort below "0.1.9", since '1' comes before '9'. Compared as
  // numbers, 10 is above 9 and the release is newer.
  offer.currentVersion = "0.1.9";
  ordered_json claims = offer.claims();
  claims["release"]["version"] = "0.1.10";
  resignPackage(claims, offer, [](auto& p) { p["version"] = "0.1.10"; });
  EXPECT_TRUE(offer.verify(offer.token(claims)).ok());
}

TEST(MetadataToken, ANonceOfAnotherLengthFailsEvenWhenEchoed) {
  Offer offer;
  // 31 bytes give 42 characters instead of 43. The field is set before claims(), so the echoed
  // nonce equals the expected one and only its length is wrong.
  offer.nonce = base64Url(std::string(31, 'n'));
  expectTrustFailure(offer.verify(offer.token(offer.claims())));
}

TEST(MetadataToken, ARequestVersionThatDoesNotParseFails) {
  Offer offer;
  // The claim and the expected version are equal here too. Matching text isn't enough: the running
  // version must parse, or there is nothing to compare the release with.
  offer.currentVersion = "0.1.3-rc.1";
  expectTrustFailure(offer.verify(offer.token(offer.claims())));
}

// Release addresses of the signed package kind.
struct UrlCase {
  const char* name;
  std::string url;
  bool accepted;
};

class SignedPackageUrls : public testing::TestWithParam<UrlCase> {};

TEST_P(SignedPackageUrls, AreOnlyTheDigestUnderPackages) {
  Offer offer;
  ordered_json claims = offer.claims();
  // The package claims hold no address, so the package token stays valid and the address rule
  // decides alone.
  claims["release"]["url"] = GetParam().url;
  auto verified = offer.verify(offer.token(claims));
  EXPECT_EQ(verified.ok(), GetParam().accepted) << GetParam().url;
  // Takes a verified release from an unchanged offer and then swaps the address in.
  // checkReleaseUrl() is thus tested by itself, and it must give the same answer as the full
  // verification above.
  Release release = *offer.verify(offer.token(offer.claims()))->release;
  release.url = GetParam().url;
  EXPECT_EQ(checkReleaseUrl(release, offer.origins, &offer.packageKeys).ok(), GetParam().accepted);
}

TEST_P(SignedPackageUrls, AreOnlyTheDigestUnderPackagesForTheDebianKind) {
  Offer offer;
  offer.kind = "vkz-signed-deb";
  std::string url = GetParam().url;
  // The search is case-sensitive, so the upper-case extension needs a pair of its own to become
  // ".DEB" and stay a refused spelling.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{".msi", ".deb"},
                                 std::pair<std::string, std::string>{".MSI", ".DEB"}}) {
    if (const auto at = url.find(from); at != std::string::npos) {
      // Replaces the extension where it stands and keeps what follows, so the rows with a trailing
      // slash, "?" or "#" still test that ending.
      url.replace(at, from.size(), to);
    }
  }
  ordered_json claims = offer.claims();
  claims["release"]["url"] = url;
  EXPECT_EQ(offer.verify(offer.token(claims)).ok(), GetParam().accepted) << url;
  Release release = *offer.verify(offer.token(offer.claims()))->release;
  release.url = url;
  // The kind is passed here because the address must end in ".deb". The test for the installer
  // kind leaves this argument out and gets the ".msi" rule.
  EXPECT_EQ(checkReleaseUrl(release, offer.origins, &offer.packageKeys, offer.kind).ok(),
            GetParam().accepted);
  // The other kind's extension is no address of this one.
  release.url = kOrigin + "/packages/" + kDigest + ".msi";
  EXPECT_FALSE(checkReleaseUrl(release, offer.origins, &offer.packageKeys, offer.kind).ok());
}

// The refused rows depart from the expected address in one respect each. Many would lead an
// ordinary URL parser to the same place, such as an upper-case host, the default port 443 or a dot
// segment, and are refused all the same: the address must match as text.
INSTANTIATE_TEST_SUITE_P(
    Table, SignedPackageUrls,
    testing::Values(
        UrlCase{"Expected", kOrigin + "/packages/" + kDigest + ".msi", true},
        UrlCase{"UpperCaseHost", "https://Updates.larkmoor.example/packages/" + kDigest + ".msi",
                false},
        UrlCase{"UpperCaseScheme", "HTTPS://updates.larkmoor.example/packages/" + kDigest + ".msi",
                false},
        UrlCase{"UpperCaseExtension", kOrigin + "/packages/" + kDigest + ".MSI", false},
        UrlCase{"TrailingSlash", kOrigin + "/packages/" + kDigest + ".msi/", false},
        UrlCase{"Port443", "https://updates.larkmoor.example:443/packages/" + kDigest + ".msi",
                false},
        UrlCase{
            "UpperCaseDigest",
            kOrigin +
                "/packages/9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08.msi",
            false},
        UrlCase{"DotSegment", kOrigin + "/x/../packages/" + kDigest + ".msi", false},
        UrlCase{"Query", kOrigin + "/packages/" + kDigest + ".msi?", false},
        UrlCase{"Fragment", kOrigin + "/packages/" + kDigest + ".msi#", false},
        UrlCase{"UserInformation",
                "https://u@updates.larkmoor.example/packages/" + kDigest + ".msi", false},
        UrlCase{"OtherOrigin", "https://downloads.larkmoor.example/packages/" + kDigest + ".msi",
                false},
        UrlCase{"PlainHttp", "http://updates.larkmoor.example/packages/" + kDigest + ".msi", false},
        UrlCase{"OtherDigest", kOrigin + "/packages/" + std::string(64, 'a') + ".msi", false}),
    [](const auto& test) { return std::string(test.param.name); });

// The Authenticode kind: no package keys are passed.
struct AuthenticodeCase {
  const char* name;
  // Gets the release object itself, not the whole claims as in ClaimsCase.
  std::function<void(ordered_json&)> change;
  bool accepted;
};

class AuthenticodeReleases : public testing::TestWithParam<AuthenticodeCase> {};

TEST_P(AuthenticodeReleases, NeedAnExeFromAnAllowedOriginAndNoPackageToken) {
  Offer offer;
  ordered_json claims = offer.claims();
  claims["release"]["artifactKind"] = "authenticode";
  // Removes the key instead of setting it to null. This kind has no package token, and the
  // WithPackageSignature row shows that a release carrying one is refused.
  claims["release"].erase("packageSignature");
  claims["release"]["url"] = kOrigin + "/downloads/ravelin-0.2.0-setup.exe";
  // Runs last, so a row can override the kind, the address or the missing signature set up just
  // above.
  GetParam().change(claims["release"]);
  auto verified = offer.verify(offer.token(claims), 0, /*signedKind=*/false);
  EXPECT_EQ(verified.ok(), GetParam().accepted);
}

// Origins are compared by meaning here: port 443 is the https default, so naming it is still the
// allowed origin, while 8443 is a different one. The path is taken literally and must end in
// lower-case ".exe", so "%2Eexe" fails although it would decode to the same ending. Even an empty
// query is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthenticodeReleases,
    testing::Values(
        AuthenticodeCase{"Plain", [](auto&) {}, true},
        AuthenticodeCase{"OtherPortOfAnAllowedOrigin",
                         [](auto& r) { r["url"] = "https://updates.larkmoor.example:443/a.exe"; },
                         true},
        AuthenticodeCase{"WithPackageSignature", [](auto& r) { r["packageSignature"] = "a.b.c"; },
                         false},
        AuthenticodeCase{"SignedKind", [](auto& r) { r["artifactKind"] = "vkz-signed-msi"; },
                         false},
        AuthenticodeCase{"UpperCaseExtension", [](auto& r) { r["url"] = kOrigin + "/setup.EXE"; },
                         false},
        AuthenticodeCase{"MsiExtension", [](auto& r) { r["url"] = kOrigin + "/setup.msi"; }, false},
        AuthenticodeCase{"Query", [](auto& r) { r["url"] = kOrigin + "/setup.exe?x=1"; }, false},
        AuthenticodeCase{"EmptyQuery", [](auto& r) { r["url"] = kOrigin + "/setup.exe?"; }, false},
        AuthenticodeCase{"Fragment", [](auto& r) { r["url"] = kOrigin + "/setup.exe#top"; }, false},
        AuthenticodeCase{"OtherOrigin",
                         [](auto& r) { r["url"] = "https://larkmoor.example/setup.exe"; }, false},
        AuthenticodeCase{
            "OtherPort",
            [](auto& r) { r["url"] = "https://updates.larkmoor.example:8443/setup.exe"; }, false},
        AuthenticodeCase{
            "Password",
            [](auto& r) { r["url"] = "https://:pw@updates.larkmoor.example/setup.exe"; }, false},
        AuthenticodeCase{"EncodedDotInExtension",
                         [](auto& r) { r["url"] = kOrigin + "/setup%2Eexe"; }, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Tokens whose form is broken.
struct FormCase {
  const char* name;
  // Returns the finished token. There is no accepted flag as in the other tables, because a row
  // here has to fail.
  std::function<std::string(const Offer&)> token;
};

class TokenForms : public testing::TestWithParam<FormCase> {};

TEST_P(TokenForms, FailVerification) {
  Offer offer;
  expectTrustFailure(offer.verify(GetParam().token(offer)));
}

// Splits at the dots, swaps one segment and joins again without signing anew. The index must name
// an existing segment, since it isn't checked. With "a.b.c", index 1 and an empty segment, the
// result is "a..c", so the number of dots stays the same.
std::string withSegment(const std::string& token, std::size_t index, const std::string& segment) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // For "a.b.c" the dots are found at 1 and 3, which yields "a" and "b" and leaves start at 4.
  for (std::size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(token.substr(start, dot - start));
  }
  // No dot follows the last segment, so the loop can't add it.
  parts.push_back(token.substr(start));
  parts[index] = segment;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The parentheses matter: without them the plus would bind to the empty string alone, and from
    // the second segment on just the dots would be appended.
    out += (i ? "." : "") + parts[i];
  }
  return out;
}

// The signature is real and covers the given header, so a row that uses this is refused for what
// the header says and not for a signature that doesn't match.
std::string signedWith(const Offer& o, const ordered_json& header) {
  return o.metadataKey.compact(header.dump(), o.claims().dump());
}

// The signature of a valid token with r and s replaced.
std::string withSignature(const Offer& o, const Bytes& signature) {
  return withSegment(o.token(o.claims()), 2, encodeBase64Url(signature));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TokenForms,
    testing::Values(
        FormCase{"TwoSegments",
                 [](const Offer& o) {
                   const std::string valid = o.token(o.claims());
                   // Cuts at the last dot, which leaves header and payload without a signature
                   // segment.
                   return valid.substr(0, valid.rfind('.'));
                 }},
        FormCase{"FourSegments", [](const Offer& o) { return o.token(o.claims()) + ".AAAA"; }},
        FormCase{"EmptyPayload",
                 [](const Offer& o) { return withSegment(o.token(o.claims()), 1, ""); }},
        FormCase{"EmptyToken", [](const Offer&) { return std::string(); }},
        FormCase{"PaddedHeader",
                 [](const Offer& o) {
                   const std::string header =
                       o.header("vkz-update+jwt", o.metadataKeys[0]).dump() + " ";
                   const std::string signingInput =
                       base64Url(header) + "==." + base64Url(o.claims().dump());
                   // Signs the text with the padding in it. The signature fits what is sent, so
                   // the "=" characters are what the verifier has to refuse.
                   return signingInput + "." + encodeBase64Url(o.metadataKey.sign(signingInput));
                 }},
        FormCase{"PayloadWithLeftoverBits",
                 [](const Offer& o) {
                   // Two payload texts that decode alike; only the canonical one is taken.
                   std::string payload = o.claims().dump();
                   // A length divisible by four leaves no unused bits in the last character.
                   // Trailing spaces are harmless in JSON and are added until the last group is a
                   // partial one.
                   while (base64Url(payload).size() % 4 == 0)
                     payload += ' ';
                   std::string segment = base64Url(payload);
                   static const std::string alphabet =
                       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
                   // In a partial group the lowest bits of the last character carry no data and
                   // are zero in the canonical form, so its index is even. Setting the lowest bit
                   // moves to the next character, for example from "A" (0) to "B" (1), and a
                   // lenient decoder would still return the same bytes.
                   segment.back() = alphabet[alphabet.find(segment.back()) | 1];
                   const std::string signingInput =
                       base64Url(o.header("vkz-update+jwt", o.metadataKeys[0]).dump()) + "." +
                       segment;
                   // Signed over the altered segment, so the signature check alone wouldn't catch
                   // the difference.
                   return signingInput + "." + encodeBase64Url(o.metadataKey.sign(signingInput));
                 }},
        FormCase{"AlgorithmNone",
                 [](const Offer& o) {
                   // The token still carries a real ES256 signature by the named key. It is
                   // refused because the header says otherwise: the header doesn't get to choose
                   // the algorithm.
                   return signedWith(o, {{"alg", "none"},
                                         {"kid", o.metadataKeys[0].kid},
                                         {"typ", "vkz-update+jwt"}});
                 }},
        FormCase{"AlgorithmES384",
                 [](const Offer& o) {
                   return signedWith(o, {{"alg", "ES384"},
                                         {"kid", o.metadataKeys[0].kid},
                                         {"typ", "vkz-update+jwt"}});
                 }},
        FormCase{"AlgorithmLowerCase",
                 [](const Offer& o) {
                   // Differs from the accepted value in letter case only, so the comparison has to
                   // be exact.
                   return signedWith(o, {{"alg", "es256"},
                                         {"kid", o.metadataKeys[0].kid},
                                         {"typ", "vkz-update+jwt"}});
                 }},
        FormCase{"OtherType",
                 [](const Offer& o) {
                   return signedWith(
                       o, {{"alg", "ES256"}, {"kid", o.metadataKeys[0].kid}, {"typ", "JWT"}});
                 }},
        FormCase{"PackageType",
                 [](const Offer& o) {
                   // The mirror image of PackageSignatureWithTheMetadataType: the right key signs,
                   // but the typ belongs to a package token.
                   return signedWith(o, o.header("vkz-package-signature+jwt", o.metadataKeys[0]));
                 }},
        FormCase{"ExtraHeaderKey",
                 [](const Offer& o) {
                   ordered_json header = o.header("vkz-update+jwt", o.metadataKeys[0]);
                   // A header has exactly alg, kid and typ. A fourth key is refused even when the
                   // three known ones are right.
                   header["crit"] = ordered_json::array({"exp"});
                   return signedWith(o, header);
                 }},
        FormCase{"RepeatedHeaderKey",
                 [](const Offer& o) {
                   // Written as text because a JSON object in memory can't hold one key twice.
                   // Both alg values are the same and valid, so the repetition itself is what must
                   // be noticed.
                   const std::string header = R"({"alg":"ES256","kid":")" + o.metadataKeys[0].kid +
                                              R"(","typ":"vkz-update+jwt","alg":"ES256"})";
                   return o.metadataKey.compact(header, o.claims().dump());
                 }},
        FormCase{"UnknownKid",
                 [](const Offer& o) {
                   return signedWith(o, {{"alg", "ES256"},
                                         {"kid", "vkz-update-2026-02"},
                                         {"typ", "vkz-update+jwt"}});
                 }},
        FormCase{"PackageKeyKid",
                 [](const Offer& o) {
                   // Here the kid and the signature fit together, both being the package key's.
                   // The token is refused because that key isn't among the metadata keys.
                   return o.packageKey.compact(o.header("vkz-update+jwt", o.packageKeys[0]).dump(),
                                               o.claims().dump());
                 }},
        FormCase{"SignedByThePackageKey",
                 [](const Offer& o) {
                   // Unlike the row above, the kid names a metadata key, so a key is found and the
                   // signature fails against it.
                   return o.packageKey.compact(o.header("vkz-update+jwt", o.metadataKeys[0]).dump(),
                                               o.claims().dump());
                 }},
        FormCase{"SignedByAnotherKeyWithTheSameKid",
                 [](const Offer& o) {
                   // A fresh key pair under a known kid. The kid only selects which key to check
                   // with and proves nothing about the signer.
                   TestKey other;
                   return other.compact(o.header("vkz-update+jwt", o.metadataKeys[0]).dump(),
                                        o.claims().dump());
                 }},
        FormCase{"Signature63Bytes",
                 [](const Offer& o) {
                   Bytes s = o.metadataKey.sign("x");
                   s.pop_back();
                   return withSignature(o, s);
                 }},
        FormCase{"Signature65Bytes",
                 [](const Offer& o) {
                   const std::string valid = o.token(o.claims());
                   Bytes s = *decodeBase64UrlStrict(valid.substr(valid.rfind('.') + 1));
                   // A leading zero wouldn't change the value of a big-endian number, but the
                   // signature is now 65 bytes. The length must be exactly 64.
                   s.insert(s.begin(), 0);
                   return withSignature(o, s);
                 }},
        FormCase{"DerSignature",
                 [](const Offer& o) {
                   const std::string valid = o.token(o.claims());
                   Bytes s = *decodeBase64UrlStrict(valid.substr(valid.rfind('.') + 1));
                   // The DER form that many libraries produce: a sequence of 0x44 = 68 bytes, made
                   // of two integers with a two-byte head and 32 bytes each, 2 + 32 + 2 + 32.
                   // Compact tokens use the bare 64 bytes, so this form is refused.
                   Bytes der = {0x30, 0x44, 0x02, 0x20};
                   der.insert(der.end(), s.begin(), s.begin() + 32);
                   der.insert(der.end(), {0x02, 0x20});
                   der.insert(der.end(), s.begin() + 32, s.end());
                   return withSignature(o, der);
                 }},
        FormCase{"RZero",
                 [](const Offer& o) {
                   const std::string valid = o.token(o.claims());
                   Bytes s = *decodeBase64UrlStrict(valid.substr(valid.rfind('.') + 1));
                   // The first 32 bytes are r and the last 32 are s. ECDSA needs both to lie
                   // between 1 and the group order minus 1, so zero is just below the range.
                   std::fill(s.begin(), s.begin() + 32, 0);
                   return withSignature(o, s);
                 }},
        FormCase{"SZero",
                 [](const Offer& o) {
                   const std::string valid = o.token(o.claims());
                   Bytes s = *decodeBase64UrlStrict(valid.substr(valid.rfind('.') + 1));
                   std::fill(s.begin() + 32, s.end(), 0);
                   return withSignature(o, s);
                 }},
        FormCase{"SEqualToTheGroupOrder",
                 [](const Offer& o) {
                   const std::string valid = o.token(o.claims());
                   Bytes s = *decodeBase64UrlStrict(valid.substr(valid.rfind('.') + 1));
                   // The group order of P-256, most significant byte first like s itself. It is
                   // the first value above the allowed range; reduced by the order it would be
                   // zero, the same as in the row before.
                   const Bytes order = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84,
                                        0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
                   std::copy(order.begin(), order.end(), s.begin() + 32);
                   return withSignature(o, s);
                 }},
        FormCase{"PayloadNotJson",
                 [](const Offer& o) {
                   // Correctly signed, so the failure comes from reading the payload as JSON.
                   return o.metadataKey.compact(
                       o.header("vkz-update+jwt", o.metadataKeys[0]).dump(), "claims");
                 }},
        FormCase{"PayloadWithTrailingText",
                 [](const Offer& o) {
                   // The claims are complete and valid, but a second value follows them. A reader
                   // that stopped after the first object would accept this.
                   return o.metadataKey.compact(
                       o.header("vkz-update+jwt", o.metadataKeys[0]).dump(),
                       o.claims().dump() + "{}");
                 }},
        FormCase{"PayloadWithARepeatedClaim",
                 [](const Offer& o) {
                   std::string payload = o.claims().dump();
                   // Position 1 is just after the opening brace, so the payload holds 99999 first
                   // and 42 later. Either value would pass the sequence rule on its own, so the
                   // token must be refused for the repetition, whichever value a reader would
                   // keep.
                   payload.insert(1, R"("sequence":99999,)");
                   return o.metadataKey.compact(
                       o.header("vkz-update+jwt", o.metadataKeys[0]).dump(), payload);
                 }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MetadataToken, AKeyWhosePointIsOffTheCurveVerifiesNothing) {
  Offer offer;
  // Signed before the key is altered below, so the token itself is good.
  const std::string token = offer.token(offer.claims());
  Bytes y = *decodeBase64UrlStrict(offer.metadataKeys[0].y);
  // Flips the lowest bit of the last byte of y. For a given x the curve has at most two values of
  // y, so the changed pair is practically certain to be no point of the curve.
  y[31] ^= 0x01;
  offer.metadataKeys[0].y = encodeBase64Url(y);
  // The key still reads without error, since its form is intact. The refusal below therefore comes
  // from verifying with it.
  ASSERT_TRUE(keyFromJwk(offer.metadataKeys[0]).ok());
  expectTrustFailure(offer.verify(token));
}

// A header padded with white space after its value gives tokens of any length.
std::string tokenOfLength(const TestKey& key, const MetadataKey& jwk, std::string_view typ,
                          const std::string& payload, std::size_t length) {
  const std::string header = ordered_json{{"alg", "ES256"}, {"kid", jwk.kid}, {"typ", typ}}.dump();
  // By the formula below, (4 * 64 + 2) / 3 = 86.
  const std::size_t signatureLength = 86;  // 64 bytes
  // Header padding alone can't reach every length, because unpadded Base64url never has a length
  // of 4k + 1. Headers of 65, 66, 67 and 68 bytes give 87, 88, 90 and 91 characters, so 89 is
  // skipped. A space or more after the payload shifts the remaining length and closes the gap.
  for (std::size_t payloadSpaces = 0; payloadSpaces < 4; ++payloadSpaces) {
    const std::string body = payload + std::string(payloadSpaces, ' ');
    // The characters outside the header: a dot, the payload, a dot and the signature.
    const std::size_t rest = 1 + base64Url(body).size() + 1 + signatureLength;
    // Unpadded Base64url of n bytes has (4n + 2) / 3 characters.
    for (std::size_t bytes = header.size(); (4 * bytes + 2) / 3 + rest <= length; ++bytes) {
      if ((4 * bytes + 2) / 3 + rest == length) {
        // The spaces follow the closing brace, where JSON allows them, and are part of the signed
        // text. The token is valid in everything but possibly its length.
        return key.compact(header + std::string(bytes - header.size(), ' '), body);
      }
    }
  }
  // Records a failure without leaving the test, so the caller goes on with an empty string.
  ADD_FAILURE() << "no token of " << length << " bytes";
  return {};
}

TEST(MetadataToken, TheLengthLimitIs32000Bytes) {
  Offer offer;
  const std::string payload = offer.claims().dump();
  const std::string atLimit =
      tokenOfLength(offer.metadataKey, offer.metadataKeys[0], "vkz-update+jwt", payload, 32000);
  // Makes sure the token has just the length under test, so that the pair of 32000 and 32001 marks
  // the limit exactly.
  ASSERT_EQ(atLimit.size(), 32000U);
  EXPECT_TRUE(offer.verify(atLimit).ok());
  const std::string overLimit =
      tokenOfLength(offer.metadataKey, offer.metadataKeys[0], "vkz-update+jwt", payload, 32001);
  ASSERT_EQ(overLimit.size(), 32001U);
  expectTrustFailure(offer.verify(overLimit));
  // The lower-level check refuses the length by itself, so its other callers get the same limit.
  EXPECT_FALSE(verifyCompactJws(overLimit, offer.metadataKeys, "vkz-update+jwt").ok());
}

TEST(PackageSignature, TheLengthLimitIs12000Bytes) {
  Offer offer;
  Release release = *offer.verify(offer.token(offer.claims()))->release;
  // The same claims that belong to the release above. The token therefore matches it, and length
  // is the only difference between the two calls.
  const std::string payload = offer.packageClaims().dump();
  const std::string atLimit = tokenOfLength(offer.packageKey, offer.packageKeys[0],
                                            "vkz-package-signature+jwt", payload, 12000);
  EXPECT_TRUE(verifyPackageSignature(atLimit, offer.packageKeys, offer.metadataKeys, release).ok());
  const std::string overLimit = tokenOfLength(offer.packageKey, offer.packageKeys[0],
                                              "vkz-package-signature+jwt", payload, 12001);
  auto refused = verifyPackageSignature(overLimit, offer.packageKeys, offer.metadataKeys, release);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kTrustFailure);
  // The same token is within the general limit of a compact token.
  EXPECT_TRUE(verifyCompactJws(overLimit, offer.packageKeys, "vkz-package-signature+jwt").ok());
}

TEST(PackageSignature, NeedsUsablePackageKeys) {
  Offer offer;
  Release release = *offer.verify(offer.token(offer.claims()))->release;
  const std::string token = *release.packageSignature;
  EXPECT_TRUE(verifyPackageSignature(token, offer.packageKeys, offer.metadataKeys, release).ok());
  std::vector<MetadataKey> sameKid = offer.packageKeys;
  // The package key now bears the metadata key's kid, while the token still names the package
  // key's own.
  sameKid[0].kid = offer.metadataKeys[0].kid;
  EXPECT_FALSE(verifyPackageSignature(token, sameKid, offer.metadataKeys, release).ok());
  EXPECT_FALSE(verifyPackageSignature(token, {}, offer.metadataKeys, release).ok());
  // The metadata keys don't sign this token, yet an empty list of them is refused even though the
  // same token passed above with both lists filled.
  EXPECT_FALSE(verifyPackageSignature(token, offer.packageKeys, {}, release).ok());
  // Only package keys are searched: the metadata key's kid is unknown here.
  std::vector<MetadataKey> both = offer.metadataKeys;
  // A copy, so that the next check again starts from the unchanged release. The token still names
  // the signed kind and no longer fits.
  Release changedKind = release;
  changedKind.artifactKind = "authenticode";
  EXPECT_FALSE(
      verifyPackageSignature(token, offer.packageKeys, offer.metadataKeys, changedKind).ok());
  Release shortDigest = release;
  // Drops the first digit, which leaves 63.
  shortDigest.sha256 = kDigest.substr(1);
  EXPECT_FALSE(
      verifyPackageSignature(token, offer.packageKeys, offer.metadataKeys, shortDigest).ok());
}

TEST(MsiVersion, KeepsTheInstallerLimits) {
  // The inner parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(*parseMsiVersion("255.255.65535"), (Version{255, 255, 65535}));
  // The first three are each one above the limit of their part: 255, 255 and 65535. The other two
  // break the form, with a part missing and with a leading zero.
  for (const char* refused : {"256.0.0", "0.256.0", "1.0.65536", "1.0", "01.0.0"}) {
    auto version = parseMsiVersion(refused);
    ASSERT_FALSE(version.ok()) << refused;
    EXPECT_EQ(version.error().message, kTrustFailure);
  }
}

TEST(Envelope, IsOneObjectWithTheTokenOnly) {
  EXPECT_EQ(readEnvelope(R"({"metadata":"a.b.c"})")->metadata, "a.b.c");
  // White space around the object and its members is allowed, including a line break at the end.
  EXPECT_EQ(readEnvelope(" {\"metadata\" : \"a.b.c\"}\r\n")->metadata, "a.b.c");
  // Beyond a wrong shape, this covers a repeated key, a second key beside the token, text after
  // the object and a byte order mark in front of it.
  for (const char* refused :
       {R"({"metadata":"a","metadata":"b"})", R"({"metadata":"a","x":1})", R"({"metadata":null})",
        R"({})", R"(["a.b.c"])", R"({"metadata":"a"} x)", "", "\xEF\xBB\xBF{\"metadata\":\"a\"}"}) {
    EXPECT_FALSE(readEnvelope(refused).has_value()) << refused;
  }
}

}  // namespace
}  // namespace ravelin::updates
