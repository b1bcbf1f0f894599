#pragma once
// The update tokens: the signed offer of the update server (a compact JWS
// signed with ES256 by a metadata key) and, for signed installer packages,
// the package-signature token of the release (signed by a package key).
// Every rule fails with kTrustFailure and nothing else.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "updates/contract.h"
#include "updates/https_url.h"

namespace ravelin::updates {

inline constexpr std::string_view kMetadataTokenType = "vkz-update+jwt";
inline constexpr std::string_view kMetadataIssuer = "vkz-services";
inline constexpr std::string_view kMetadataAudience = "vkz-updates";
inline constexpr std::size_t kMetadataTokenLimit = 32000;
inline constexpr std::string_view kPackageTokenType = "vkz-package-signature+jwt";
inline constexpr std::string_view kPackageIssuer = "vkz-release";
inline constexpr std::string_view kPackageAudience = "vkz-package-install";
inline constexpr std::size_t kPackageTokenLimit = 12000;

// Sequences and expiry times stay below 2^53.
inline constexpr std::uint64_t kSequenceLimit = std::uint64_t{1} << 53;
inline constexpr std::uint64_t kMaxPackageSize = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kValidityWindowSeconds = 600;
inline constexpr std::size_t kMaxReleaseIdBytes = 128;
inline constexpr std::size_t kMaxNotesBytes = 16000;
inline constexpr std::size_t kMaxNotesUtf16Units = 4000;

// The JSON body of the offer response.
struct Envelope {
  std::string metadata;
};

struct Header {
  std::string alg;
  std::string kid;
  std::string typ;
};

struct Release {
  std::string releaseId;
  std::string version;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::string notes;
  std::string artifactKind;
  std::optional<std::string> packageSignature;  // absent: no token (JSON null is refused)
};

struct Claims {
  std::uint32_t v = 0;
  std::string iss;
  std::string aud;
  std::string productId;
  std::string channel;
  std::string platform;
  std::string arch;
  std::string currentVersion;
  std::string nonce;
  std::uint64_t sequence = 0;
  std::uint64_t iat = 0;
  std::uint64_t exp = 0;
  std::optional<Release> release;  // JSON null: no newer release
};

struct PackageClaims {
  std::uint32_t v = 0;
  std::string iss;
  std::string aud;
  std::string artifactKind;
  std::string productId;
  std::string channel;
  std::string platform;
  std::string arch;
  std::string version;
  std::uint64_t size = 0;
  std::string sha256;
};

// The offer response body read strictly as an `Envelope`; nothing when it is not one.
std::optional<Envelope> readEnvelope(std::string_view body);

// The payload bytes of a token signed by the first key of `keys` whose kid
// the header names, with the header's typ `expectedTyp`.
framework::Result<Bytes> verifyCompactJws(std::string_view token,
                                          const std::vector<MetadataKey>& keys,
                                          std::string_view expectedTyp);

// `packageKeys`: the configured package keys for a signed package kind
// (`signedKind`, the configured one), nullptr for the Authenticode kind.
// `now` in seconds since 1970-01-01 UTC; `storedSequence` 0 when none is
// stored.
framework::Result<Claims> verifyMetadataToken(
    std::string_view token, const std::vector<MetadataKey>& metadataKeys, std::string_view arch,
    std::string_view currentVersion, std::string_view nonce,
    const std::vector<std::string>& allowedDownloadOrigins, std::uint64_t now,
    std::uint64_t storedSequence, const std::vector<MetadataKey>* packageKeys,
    std::string_view signedKind = kPackageKindSignedMsi);

// The token's and the release's artifactKind must both be `signedKind`.
framework::Result<void> verifyPackageSignature(std::string_view token,
                                               const std::vector<MetadataKey>& packageKeys,
                                               const std::vector<MetadataKey>& metadataKeys,
                                               const Release& release,
                                               std::string_view signedKind = kPackageKindSignedMsi);

// The parsed download address of the release; `packageKeys` and
// `signedKind` as for verifyMetadataToken. A signed package's only address
// is its digest under "/packages/" with the kind's extension.
framework::Result<HttpsUrl> checkReleaseUrl(const Release& release,
                                            const std::vector<std::string>& allowedDownloadOrigins,
                                            const std::vector<MetadataKey>* packageKeys,
                                            std::string_view signedKind = kPackageKindSignedMsi);

// The file name extension of a signed kind's package (".msi", ".deb").
std::string_view signedPackageExtension(std::string_view signedKind);

// parseVersion within the Windows Installer's ProductVersion limits
// (255.255.65535).
framework::Result<Version> parseMsiVersion(std::string_view text);

}  // namespace ravelin::updates
