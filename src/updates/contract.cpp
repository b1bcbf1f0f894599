/*
 * Turns the configuration text into a Config and decides from it whether update checks and
 * installation may go ahead. Reading settles only the shape: member names, types and the package
 * kind. The rules on values come later, in configAccepted, signedPackageModeUsable and
 * installationAllowed, so a Config that was read is not yet an accepted one. Those rules rest on
 * the strict parsers for versions, base64url and keys, which refuse every bad input with the same
 * error. Nothing here keeps state between calls.
 */
#include "updates/contract.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

#include "updates/strict_json.h"

namespace ravelin::updates {
namespace {

using framework::fail;
using framework::Result;
using nlohmann::json;

std::optional<MetadataKey> readMetadataKey(const json& value) {
  MetadataKey key;
  if (!hasOnlyKeys(value, {"kid", "kty", "crv", "x", "y", "alg", "use"}) ||
      !readString(value, "kid", key.kid) || !readString(value, "kty", key.kty) ||
      !readString(value, "crv", key.crv) || !readString(value, "x", key.x) ||
      !readString(value, "y", key.y) || !readString(value, "alg", key.alg) ||
      !readString(value, "use", key.use)) {
    return std::nullopt;
  }
  return key;
}

std::optional<Publisher> readPublisher(const json& value) {
  Publisher publisher;
  if (!hasOnlyKeys(value, {"subject", "certificateSha256"}) ||
      !readString(value, "subject", publisher.subject) ||
      !readString(value, "certificateSha256", publisher.certificateSha256)) {
    return std::nullopt;
  }
  return publisher;
}

// A required array whose every element `readItem` accepts.
template <class T, class ReadItem>
bool readArray(const json& object, std::string_view key, ReadItem readItem, std::vector<T>& out) {
  // An empty array passes; whether a list may be empty is decided by the rules that use it. On
  // false, out may already hold the items before the bad one, so callers drop the whole record.
  const json* value = member(object, key);
  if (value == nullptr || !value->is_array()) {
    return false;
  }
  for (const json& item : *value) {
    std::optional<T> read = readItem(item);
    if (!read) {
      return false;
    }
    out.push_back(std::move(*read));
  }
  return true;
}

// Takes any string; its form as an origin is checked in configAccepted.
std::optional<std::string> readOrigin(const json& value) {
  if (!value.is_string()) {
    return std::nullopt;
  }
  return value.get<std::string>();
}

std::optional<Config> readConfig(const json& value) {
  Config config;
  if (!hasOnlyKeys(value, {"productId", "baseUrl", "channel", "allowedDownloadOrigins",
                           "metadataKeys", "publishers", "packageKind", "packageKeys"}) ||
      !readString(value, "productId", config.productId) ||
      !readString(value, "baseUrl", config.baseUrl) ||
      !readString(value, "channel", config.channel) ||
      !readArray(value, "allowedDownloadOrigins", readOrigin, config.allowedDownloadOrigins) ||
      !readArray(value, "metadataKeys", readMetadataKey, config.metadataKeys) ||
      !readArray(value, "publishers", readPublisher, config.publishers)) {
    return std::nullopt;
  }
  // The two package members may be absent and then keep the defaults of Config. One that is
  // present must be valid: an unknown kind makes the whole configuration invalid instead of
  // falling back to the default.
  if (member(value, "packageKind") != nullptr) {
    if (!readString(value, "packageKind", config.packageKind) ||
        (config.packageKind != kPackageKindAuthenticode &&
         !isSignedPackageKind(config.packageKind))) {
      return std::nullopt;
    }
  }
  if (member(value, "packageKeys") != nullptr &&
      !readArray(value, "packageKeys", readMetadataKey, config.packageKeys)) {
    return std::nullopt;
  }
  return config;
}

// The position of a character is its 6-bit value. base64UrlValue is the inverse and must change
// together with this table.
constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64UrlValue(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '-') {
    return 62;
  }
  if (c == '_') {
    return 63;
  }
  // Covers the padding sign '=' too, so padded text is refused by the decoder.
  return -1;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// Unicode White_Space only, or nothing at all.
bool isBlank(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT moves i forward and makes c negative for ill-formed UTF-8, which therefore counts as
    // not blank.
    if (c < 0 || !u_isUWhiteSpace(c)) {
      return false;
    }
  }
  return true;
}

// Every key well formed, and no `kid` twice.
bool keysUsable(const std::vector<MetadataKey>& keys) {
  // An empty list passes, so callers that need a key test for that themselves. Only the kid is
  // compared here, not the key points.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keyFromJwk(keys[i])) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (keys[j].kid == keys[i].kid) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

framework::Error trustFailure() {
  return fail(std::string(kTrustFailure));
}

Result<Config> readUpdateConfig(std::string_view text) {
  std::optional<json> value = readStrictJson(text);
  if (!value) {
    return fail(std::string(kInvalidUpdateConfig));
  }
  std::optional<Config> config = readConfig(*value);
  if (!config) {
    return fail(std::string(kInvalidUpdateConfig));
  }
  return std::move(*config);
}

Result<Config> loadUpdateConfig() {
  return readUpdateConfig(builtInUpdateConfigText());
}

// Leaves packageKind, packageKeys and publishers aside: a configuration may be fit for checking
// yet not for installing. One bad origin, malformed key or test key id refuses the whole
// configuration, not just that entry.
bool configAccepted(const Config& config, std::string_view architecture,
                    std::string_view runningVersion) {
  if (config.productId != kProductId || config.channel != kChannel ||
      architecture != kArchitecture || !parseVersion(runningVersion) ||
      !isCanonicalOrigin(config.baseUrl) || config.metadataKeys.empty() ||
      config.allowedDownloadOrigins.empty()) {
    return false;
  }
  for (const std::string& origin : config.allowedDownloadOrigins) {
    if (!isCanonicalOrigin(origin)) {
      return false;
    }
  }
  for (const MetadataKey& key : config.metadataKeys) {
    if (isTestKeyId(key.kid)) {
      return false;
    }
  }
  return keysUsable(config.metadataKeys);
}

bool signedPackageModeUsable(const Config& config) {
  if (!isSignedPackageKind(config.packageKind) ||
      !packageKeysValid(config.packageKeys, config.metadataKeys)) {
    return false;
  }
  return std::none_of(config.packageKeys.begin(), config.packageKeys.end(),
                      [](const MetadataKey& key) { return isTestKeyId(key.kid); });
}

// Two ways lead to true: a signed package kind with usable package keys, or Authenticode with
// approved publishers. A signed kind whose keys fail does not fall back to the publishers, because
// the kind test below then refuses it.
bool installationAllowed(const Config& config, std::string_view runningVersion, bool portable) {
  if (portable || !configAccepted(config, kArchitecture, runningVersion)) {
    return false;
  }
  if (signedPackageModeUsable(config)) {
    return true;
  }
  // The empty list must be refused here, since all_of is true for an empty range.
  if (config.packageKind != kPackageKindAuthenticode || config.publishers.empty()) {
    return false;
  }
  return std::all_of(
      config.publishers.begin(), config.publishers.end(), [](const Publisher& publisher) {
        return !isBlank(publisher.subject) && isLowerHexSha256(publisher.certificateSha256);
      });
}

bool isPlainHttpsUrl(const HttpsUrl& url) {
  return url.scheme == "https" && !url.host.empty() && url.username.empty() &&
         url.password.empty() && !url.query && !url.fragment;
}

bool isCanonicalOrigin(std::string_view text) {
  const std::optional<HttpsUrl> url = parseHttpsUrl(text);
  // Comparing with the rebuilt origin leaves one accepted spelling per origin, so that a text
  // which merely parses to the same address is refused.
  return url && isPlainHttpsUrl(*url) && url->path == "/" && url->origin() == text;
}

// Each pass takes the digits up to the next dot. "1.10.3" gives 1, then 10 with start at 2, then 3
// with start at 5, where no dot follows and the loop ends with part at 3.
Result<Version> parseVersion(std::string_view text) {
  std::array<std::uint32_t, 3> numbers{};
  std::size_t part = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view digits =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part == 3 || digits.empty() || digits.size() > 9 ||
        (digits.size() > 1 && digits[0] == '0')) {
      return trustFailure();
    }
    std::uint32_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        return trustFailure();
      }
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    numbers[part++] = value;
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  // Too few numbers, such as "1.2", end the loop normally and are caught here.
  if (part != 3) {
    return trustFailure();
  }
  return Version{numbers[0], numbers[1], numbers[2]};
}

std::string encodeBase64Url(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // The exact length, rounded up: 1 byte gives 2 characters, 2 give 3, 3 give 4.
  out.reserve((size * 4 + 2) / 3);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t n = std::min<std::size_t>(3, size - i);
    std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
    if (n > 1) {
      group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    }
    if (n > 2) {
      group |= data[i + 2];
    }
    // n bytes need n + 1 characters, taken from the top of the 24-bit group. The single byte 0xFF
    // becomes the values 63 and 48, so "_w".
    for (std::size_t k = 0; k < n + 1; ++k) {
      out += kBase64UrlAlphabet[(group >> (18 - 6 * k)) & 0x3F];
    }
  }
  return out;
}

std::string encodeBase64Url(const Bytes& bytes) {
  return encodeBase64Url(bytes.data(), bytes.size());
}

Result<Bytes> decodeBase64UrlStrict(std::string_view text) {
  // A remainder of one character carries only 6 bits, too few for a byte, so no encoding has such
  // a length.
  if (text.empty() || text.size() % 4 == 1) {
    return trustFailure();
  }
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    const int value = base64UrlValue(c);
    if (value < 0) {
      return trustFailure();
    }
    // group is never cleared. Old bits are shifted out at the top, but those belong to bytes
    // already stored; bits counts the low ones still pending.
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((group >> bits) & 0xFF));
    }
  }
  // Leftover low bits of the last character must be zero: one text per byte string.
  if ((group & ((1U << bits) - 1)) != 0) {
    return trustFailure();
  }
  return out;
}

Result<PublicPoint> keyFromJwk(const MetadataKey& key) {
  if (key.kid.empty() || key.kid.size() > 80 || key.kty != "EC" || key.crv != "P-256" ||
      key.alg != "ES256" || key.use != "sig") {
    return trustFailure();
  }
  Result<Bytes> x = decodeBase64UrlStrict(key.x);
  if (!x) {
    return trustFailure();
  }
  Result<Bytes> y = decodeBase64UrlStrict(key.y);
  // Exactly 32 bytes each, leading zeros included, because the point has fixed places: the 0x04
  // mark at 0, x from 1 and y from 33.
  if (!y || x->size() != 32 || y->size() != 32) {
    return trustFailure();
  }
  PublicPoint point{};
  point[0] = 0x04;
  std::copy(x->begin(), x->end(), point.begin() + 1);
  std::copy(y->begin(), y->end(), point.begin() + 33);
  return point;
}

bool isTestKeyId(std::string_view kid) {
  // The prefix counts only at the start: "dev-1" is a test id, "my-dev-1" is not.
  return std::any_of(kTestKeyIdPrefixes.begin(), kTestKeyIdPrefixes.end(),
                     [&](std::string_view prefix) { return startsWith(kid, prefix); });
}

// Demands that a package key share neither its kid nor its point with another package key or with
// a metadata key. Comparing the points catches one key listed under two names.
bool packageKeysValid(const std::vector<MetadataKey>& packageKeys,
                      const std::vector<MetadataKey>& metadataKeys) {
  if (packageKeys.empty() || metadataKeys.empty() || !keysUsable(metadataKeys)) {
    return false;
  }
  std::vector<PublicPoint> metadataPoints;
  metadataPoints.reserve(metadataKeys.size());
  for (const MetadataKey& key : metadataKeys) {
    // keysUsable has already converted each of these keys successfully, so the result holds a
    // value here.
    metadataPoints.push_back(*keyFromJwk(key));
  }
  std::vector<PublicPoint> packagePoints;
  for (std::size_t i = 0; i < packageKeys.size(); ++i) {
    Result<PublicPoint> point = keyFromJwk(packageKeys[i]);
    if (!point) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      // packagePoints holds one point for each earlier package key, so j below i is always in
      // range.
      if (packageKeys[j].kid == packageKeys[i].kid || packagePoints[j] == *point) {
        return false;
      }
    }
    for (std::size_t j = 0; j < metadataKeys.size(); ++j) {
      if (metadataKeys[j].kid == packageKeys[i].kid || metadataPoints[j] == *point) {
        return false;
      }
    }
    packagePoints.push_back(*point);
  }
  return true;
}

bool isLowerHexSha256(std::string_view text) {
  // Upper-case digits are refused, so equal hashes have equal text.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace ravelin::updates
