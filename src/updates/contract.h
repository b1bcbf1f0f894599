#pragma once
// The update contract's configuration: the records of the built-in update
// configuration, their strict loading and the pure rules that every update
// operation asks before it acts, with the small strict parsers that the
// tokens share.
#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "updates/https_url.h"

namespace ravelin::updates {

// Built-in constants of the self-update; never taken from the configuration's text.
inline constexpr std::string_view kProductId = "ravelin";
inline constexpr std::string_view kChannel = "stable";
// What this build is: offers, package tokens and the sequence stream name
// the platform and the Debian name of the architecture.
inline constexpr std::string_view kPlatform = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kArchitecture = "amd64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArchitecture = "arm64";
#else
#error "the update stream of this architecture has no name yet"
#endif
inline constexpr std::string_view kPackageKindAuthenticode = "authenticode";
inline constexpr std::string_view kPackageKindSignedMsi = "vkz-signed-msi";
// A Debian package of the program, signed by a package key like the MSI.
inline constexpr std::string_view kPackageKindSignedDeb = "vkz-signed-deb";

// The kinds whose packages carry a package-signature token.
inline bool isSignedPackageKind(std::string_view kind) {
  return kind == kPackageKindSignedMsi || kind == kPackageKindSignedDeb;
}

// A system clock before 1970: every step that needs the time refuses with this.
inline constexpr std::string_view kClockInvalid = "Systemzeit ist ungültig.";
inline constexpr std::array<std::string_view, 4> kTestKeyIdPrefixes = {"dev-", "test-", "vector-",
                                                                       "vm-"};

// The one answer of every contract rule; it never says which rule failed.
inline constexpr std::string_view kTrustFailure =
    "Update-Metadaten konnten nicht vertrauenswürdig geprüft werden.";
// That answer as an error.
framework::Error trustFailure();
inline constexpr std::string_view kInvalidUpdateConfig = "Updatekonfiguration ist ungültig.";

// An elliptic-curve public key in JSON Web Key form; all seven members are
// required strings.
struct MetadataKey {
  std::string kid;
  std::string kty;
  std::string crv;
  std::string x;
  std::string y;
  std::string alg;
  std::string use;
};

// An approved Authenticode signer.
struct Publisher {
  std::string subject;
  std::string certificateSha256;
};

struct Config {
  std::string productId;
  std::string baseUrl;
  std::string channel;
  std::vector<std::string> allowedDownloadOrigins;
  std::vector<MetadataKey> metadataKeys;
  std::vector<Publisher> publishers;
  std::string packageKind{kPackageKindAuthenticode};  // absent in the text: "authenticode"
  std::vector<MetadataKey> packageKeys;               // absent in the text: empty
};

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const Version&) const = default;  // NOLINT(modernize-use-nullptr)
};

using Bytes = std::vector<std::uint8_t>;
// 0x04, then x, then y.
using PublicPoint = std::array<std::uint8_t, 65>;

// The configuration text built into this program, byte for byte.
std::string_view builtInUpdateConfigText();
// PEM text of a certificate authority that a test build trusts besides the
// system's; empty in every other build.
std::string_view builtInTestCertificateAuthority();

// Reads the built-in text anew on every call; any fault is kInvalidUpdateConfig.
framework::Result<Config> loadUpdateConfig();
// The same reading over any text.
framework::Result<Config> readUpdateConfig(std::string_view text);

// Fit for update checks at all. Callers pass kArchitecture and the running version.
bool configAccepted(const Config& config, std::string_view architecture,
                    std::string_view runningVersion);
bool signedPackageModeUsable(const Config& config);
// `portable`: whether the program runs in portable mode, asked anew by the
// caller for every call (a portable program never installs).
bool installationAllowed(const Config& config, std::string_view runningVersion, bool portable);

bool isCanonicalOrigin(std::string_view text);
bool isPlainHttpsUrl(const HttpsUrl& url);

// MAJOR.MINOR.PATCH, each 1 to 9 digits without a leading zero; otherwise kTrustFailure.
framework::Result<Version> parseVersion(std::string_view text);

// Base64url without padding, canonical form only; otherwise kTrustFailure.
framework::Result<Bytes> decodeBase64UrlStrict(std::string_view text);
// Base64url without padding.
std::string encodeBase64Url(const std::uint8_t* data, std::size_t size);
std::string encodeBase64Url(const Bytes& bytes);

// The 65-byte uncompressed point of a well-formed key; otherwise
// kTrustFailure. Whether the point lies on the curve is left to the
// signature check.
framework::Result<PublicPoint> keyFromJwk(const MetadataKey& key);

bool isTestKeyId(std::string_view kid);
bool packageKeysValid(const std::vector<MetadataKey>& packageKeys,
                      const std::vector<MetadataKey>& metadataKeys);

// 64 characters of 0-9 and a-f.
bool isLowerHexSha256(std::string_view text);

}  // namespace ravelin::updates
