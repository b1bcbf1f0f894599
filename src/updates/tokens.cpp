/*
 * Turns a received token into claims the caller can act on, or refuses it. verifyMetadataToken
 * passes the token to verifyCompactJws, which checks header, key and ES256 signature before
 * decoding the payload; strict JSON readers then fill a Claims record, whose fields are compared
 * with what the caller expects. When package keys are supplied, an offered release must also carry
 * a second token, which verifyPackageSignature sends through the same signature path with its own
 * type and keys, and checkReleaseUrl ties the download address to the release. The token checks
 * answer every refusal with the same trustFailure(), whichever condition failed. No state is kept
 * here: time, nonce and last sequence number come from the caller.
 */
#include "updates/tokens.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <memory>

#include "framework/utf8.h"
#include "updates/strict_json.h"

namespace ravelin::updates {
namespace {

using framework::Result;
using nlohmann::json;

// The view borrows the bytes, so they must outlive it; the callers below parse it while the
// decoded segment is still a local.
std::string_view textOf(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<Header> readHeader(const json& value) {
  Header header;
  // All three fields are required and no others are accepted. A header carrying, say, "jwk" or
  // "crit" is refused, so a token can neither bring its own key nor rely on an extension that
  // would go unprocessed.
  if (!hasOnlyKeys(value, {"alg", "kid", "typ"}) || !readString(value, "alg", header.alg) ||
      !readString(value, "kid", header.kid) || !readString(value, "typ", header.typ)) {
    return std::nullopt;
  }
  return header;
}

// Checks shape only: which keys exist and their JSON types. Ranges, hash format and version order
// are left to verifyMetadataToken, so a Release from here is not yet fit for use.
std::optional<Release> readRelease(const json& value) {
  Release release;
  if (!hasOnlyKeys(value, {"releaseId", "version", "url", "size", "sha256", "notes", "artifactKind",
                           "packageSignature"}) ||
      !readString(value, "releaseId", release.releaseId) ||
      !readString(value, "version", release.version) || !readString(value, "url", release.url) ||
      !readUnsigned(value, "size", UINT64_MAX, release.size) ||
      !readString(value, "sha256", release.sha256) || !readString(value, "notes", release.notes) ||
      !readString(value, "artifactKind", release.artifactKind)) {
    return std::nullopt;
  }
  // The one optional key. Absent leaves the field empty, while a present null or number refuses
  // the whole release; verifyMetadataToken later treats having a signature and having none as
  // different cases.
  if (member(value, "packageSignature") != nullptr) {
    std::string token;
    if (!readString(value, "packageSignature", token)) {
      return std::nullopt;
    }
    release.packageSignature = std::move(token);
  }
  return release;
}

std::optional<Claims> readClaims(const json& value) {
  Claims claims;
  // readUnsigned delivers 64 bits, so the value goes through a wide local. The UINT32_MAX bound
  // keeps the later cast lossless: without it 4294967297 would shrink to 1 and pass as version 1.
  std::uint64_t v = 0;
  if (!hasOnlyKeys(value, {"v", "iss", "aud", "productId", "channel", "platform", "arch",
                           "currentVersion", "nonce", "sequence", "iat", "exp", "release"}) ||
      !readUnsigned(value, "v", UINT32_MAX, v) || !readString(value, "iss", claims.iss) ||
      !readString(value, "aud", claims.aud) || !readString(value, "productId", claims.productId) ||
      !readString(value, "channel", claims.channel) ||
      !readString(value, "platform", claims.platform) || !readString(value, "arch", claims.arch) ||
      !readString(value, "currentVersion", claims.currentVersion) ||
      !readString(value, "nonce", claims.nonce) ||
      !readUnsigned(value, "sequence", UINT64_MAX, claims.sequence) ||
      !readUnsigned(value, "iat", UINT64_MAX, claims.iat) ||
      !readUnsigned(value, "exp", UINT64_MAX, claims.exp)) {
    return std::nullopt;
  }
  claims.v = static_cast<std::uint32_t>(v);
  // The key must be present even when nothing is offered: null means no update, a missing key is a
  // malformed record.
  const json* release = member(value, "release");
  if (release == nullptr) {
    return std::nullopt;
  }
  if (!release->is_null()) {
    claims.release = readRelease(*release);
    if (!claims.release) {
      return std::nullopt;
    }
  }
  return claims;
}

// Unlike Claims, this record holds no nonce, time or running version. It describes one package, so
// the same signed token can accompany many answers.
std::optional<PackageClaims> readPackageClaims(const json& value) {
  PackageClaims claims;
  std::uint64_t v = 0;
  if (!hasOnlyKeys(value, {"v", "iss", "aud", "artifactKind", "productId", "channel", "platform",
                           "arch", "version", "size", "sha256"}) ||
      !readUnsigned(value, "v", UINT32_MAX, v) || !readString(value, "iss", claims.iss) ||
      !readString(value, "aud", claims.aud) ||
      !readString(value, "artifactKind", claims.artifactKind) ||
      !readString(value, "productId", claims.productId) ||
      !readString(value, "channel", claims.channel) ||
      !readString(value, "platform", claims.platform) || !readString(value, "arch", claims.arch) ||
      !readString(value, "version", claims.version) ||
      !readUnsigned(value, "size", UINT64_MAX, claims.size) ||
      !readString(value, "sha256", claims.sha256)) {
    return std::nullopt;
  }
  claims.v = static_cast<std::uint32_t>(v);
  return claims;
}

// Record appears only in the return type, so callers have to name it. Text that fails strict
// parsing never reaches the reader.
template <class Record, class Read>
std::optional<Record> readRecord(std::string_view text, Read read) {
  std::optional<json> value = readStrictJson(text);
  if (!value) {
    return std::nullopt;
  }
  return read(*value);
}

// These deleters let the functions below return early at any failed OpenSSL call without leaking
// what was already created.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct SignatureFree {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct OpenSslFree {
  void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

// A P-256 public key from its uncompressed point; OpenSSL refuses points
// off the curve here.
std::unique_ptr<EVP_PKEY, PkeyFree> publicKeyOf(const PublicPoint& point) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1) {
    return nullptr;
  }
  // Ten characters and the terminating zero. The length 0 given below makes OpenSSL measure the
  // name itself, so the terminator is needed.
  std::array<char, 11> group{"prime256v1"};
  // The parameter constructor takes a non-const pointer and stores it without copying, so this
  // copy and the group name must live until EVP_PKEY_fromdata has run.
  PublicPoint pointCopy = point;
  std::array<OSSL_PARAM, 3> params = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, pointCopy.data(),
                                        pointCopy.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.data()) != 1) {
    return nullptr;
  }
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// ECDSA P-256 with SHA-256 over `message`; the signature is r then s, 32
// bytes each, which OpenSSL takes in DER form. Only 1 from the check counts.
bool verifyEs256(const PublicPoint& point, std::string_view message, const Bytes& signature) {
  auto key = publicKeyOf(point);
  // The length test must come before the two conversions below, which read bytes 0 to 31 and 32 to
  // 63 unconditionally.
  if (!key || signature.size() != 64) {
    return false;
  }
  std::unique_ptr<ECDSA_SIG, SignatureFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On this failure path they
  // still belong to us and are freed by hand (BN_free accepts null); after success freeing them
  // would be a double free.
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  // A null pointer tells i2d_ECDSA_SIG to allocate the buffer, which must go back through
  // OPENSSL_free. The DER length varies, since a number whose top bit is set gains a leading zero
  // byte, so the returned length is passed on.
  unsigned char* derBytes = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig.get(), &derBytes);
  std::unique_ptr<unsigned char, OpenSslFree> der(derBytes);
  if (derLength <= 0) {
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestVerifyInit_ex(digest.get(), nullptr, "SHA256", nullptr, nullptr,
                                         key.get(), nullptr) != 1) {
    return false;
  }
  return EVP_DigestVerify(digest.get(), der.get(), static_cast<std::size_t>(derLength),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// The version rule of the kind's installer: the Windows Installer's bounds
// for an MSI, the plain rule for a Debian package.
Result<Version> parseSignedKindVersion(std::string_view kind, std::string_view text) {
  return kind == kPackageKindSignedMsi ? parseMsiVersion(text) : parseVersion(text);
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Compares whole strings: entries must be spelled as HttpsUrl::origin() writes them, subdomains do
// not match, and an empty list allows nothing.
bool isAllowedOrigin(const std::string& origin, const std::vector<std::string>& allowed) {
  return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

}  // namespace

// Unwraps the outer answer only. The metadata string is still unverified and has to go through
// verifyMetadataToken.
std::optional<Envelope> readEnvelope(std::string_view body) {
  return readRecord<Envelope>(body, [](const json& value) -> std::optional<Envelope> {
    Envelope envelope;
    if (!hasOnlyKeys(value, {"metadata"}) || !readString(value, "metadata", envelope.metadata)) {
      return std::nullopt;
    }
    return envelope;
  });
}

Result<Bytes> verifyCompactJws(std::string_view token, const std::vector<MetadataKey>& keys,
                               std::string_view expectedTyp) {
  if (token.size() > kMetadataTokenLimit) {
    return trustFailure();
  }
  // Exactly two dots are required. In "aa.bbb.cc" they sit at 2 and 6, so the payload starts at 3
  // and is 6 - 2 - 1 = 3 characters long. Without a first dot the second search is skipped and
  // npos carries over.
  const std::size_t firstDot = token.find('.');
  const std::size_t secondDot =
      firstDot == std::string_view::npos ? firstDot : token.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos ||
      token.find('.', secondDot + 1) != std::string_view::npos) {
    return trustFailure();
  }
  const std::string_view headerSegment = token.substr(0, firstDot);
  const std::string_view payloadSegment = token.substr(firstDot + 1, secondDot - firstDot - 1);
  const std::string_view signatureSegment = token.substr(secondDot + 1);

  Result<Bytes> headerBytes = decodeBase64UrlStrict(headerSegment);
  if (!headerBytes) {
    return trustFailure();
  }
  const std::optional<Header> header = readRecord<Header>(textOf(*headerBytes), readHeader);
  // The algorithm is fixed here instead of being chosen by the token, and the type must be the one
  // the caller expects for this use.
  if (!header || header->alg != "ES256" || header->typ != expectedTyp) {
    return trustFailure();
  }
  // The first key with a matching kid is used; if two keys shared a kid, the second would never be
  // tried.
  const auto key = std::find_if(keys.begin(), keys.end(),
                                [&](const MetadataKey& k) { return k.kid == header->kid; });
  if (key == keys.end()) {
    return trustFailure();
  }
  Result<Bytes> signature = decodeBase64UrlStrict(signatureSegment);
  if (!signature || signature->size() != 64) {
    return trustFailure();
  }
  Result<PublicPoint> point = keyFromJwk(*key);
  if (!point) {
    return trustFailure();
  }
  // The signature covers the two segments exactly as received.
  if (!verifyEs256(*point, token.substr(0, secondDot), *signature)) {
    return trustFailure();
  }
  // Decoded only after the signature holds, so no unsigned payload reaches the JSON reader.
  Result<Bytes> payload = decodeBase64UrlStrict(payloadSegment);
  if (!payload) {
    return trustFailure();
  }
  return std::move(*payload);
}

// packageKeys selects the mode: null means an Authenticode installer without a package token,
// non-null means a package of signedKind with its own signature. An answer without a release
// succeeds in either mode.
Result<Claims> verifyMetadataToken(std::string_view token,
                                   const std::vector<MetadataKey>& metadataKeys,
                                   std::string_view arch, std::string_view currentVersion,
                                   std::string_view nonce,
                                   const std::vector<std::string>& allowedDownloadOrigins,
                                   std::uint64_t now, std::uint64_t storedSequence,
                                   const std::vector<MetadataKey>* packageKeys,
                                   std::string_view signedKind) {
  Result<Bytes> payload = verifyCompactJws(token, metadataKeys, kMetadataTokenType);
  if (!payload) {
    return trustFailure();
  }
  std::optional<Claims> claims = readRecord<Claims>(textOf(*payload), readClaims);
  // Nonce and running version must equal the caller's values, so a validly signed answer to a
  // different request is refused.
  if (!claims || claims->v != 1 || claims->iss != kMetadataIssuer ||
      claims->aud != kMetadataAudience || claims->productId != kProductId ||
      claims->channel != kChannel || claims->platform != kPlatform || claims->arch != arch ||
      claims->currentVersion != currentVersion || claims->nonce != nonce) {
    return trustFailure();
  }
  Result<Bytes> nonceBytes = decodeBase64UrlStrict(claims->nonce);
  if (!nonceBytes || nonceBytes->size() != 32) {
    return trustFailure();
  }
  // An equal sequence is accepted, so the same offer can be fetched again: with 7 stored, 7 and 8
  // pass and 6 is refused as older.
  if (claims->sequence >= kSequenceLimit || claims->sequence < storedSequence) {
    return trustFailure();
  }
  // The first two tests establish iat <= now < exp, which keeps the unsigned exp - iat from
  // wrapping. With iat 1000 and exp 1600, 1000 and 1599 lie inside and 1600 is already expired.
  if (claims->iat > now || now >= claims->exp ||
      claims->exp - claims->iat > kValidityWindowSeconds || claims->exp >= kSequenceLimit) {
    return trustFailure();
  }
  Result<Version> current = parseVersion(currentVersion);
  if (!current) {
    return trustFailure();
  }
  // A valid answer without an offer ends here; everything below concerns the release.
  if (!claims->release) {
    return std::move(*claims);
  }

  const Release& release = *claims->release;
  if (release.releaseId.empty() || release.releaseId.size() > kMaxReleaseIdBytes) {
    return trustFailure();
  }
  Result<Version> offered = parseVersion(release.version);
  // Strictly newer: the running version itself is refused just like an older one.
  if (!offered || !(*offered > *current)) {
    return trustFailure();
  }
  if (release.size < 1 || release.size > kMaxPackageSize || !isLowerHexSha256(release.sha256)) {
    return trustFailure();
  }
  // Bytes and UTF-16 units are limited separately because they diverge: "ü" takes two bytes but
  // one unit, an emoji outside the basic plane four bytes and two units. Notes whose units cannot
  // be counted are refused.
  const std::optional<std::size_t> notesUnits = framework::utf16Length(release.notes);
  if (release.notes.size() > kMaxNotesBytes || !notesUnits || *notesUnits > kMaxNotesUtf16Units) {
    return trustFailure();
  }
  // Without package keys a supplied package signature is refused, not ignored, because nothing
  // here could check it.
  if (packageKeys == nullptr) {
    if (release.artifactKind != kPackageKindAuthenticode || release.packageSignature) {
      return trustFailure();
    }
  } else if (!release.packageSignature ||
             !verifyPackageSignature(*release.packageSignature, *packageKeys, metadataKeys, release,
                                     signedKind)) {
    return trustFailure();
  }
  if (!checkReleaseUrl(release, allowedDownloadOrigins, packageKeys, signedKind)) {
    return trustFailure();
  }
  return std::move(*claims);
}

Result<void> verifyPackageSignature(std::string_view token,
                                    const std::vector<MetadataKey>& packageKeys,
                                    const std::vector<MetadataKey>& metadataKeys,
                                    const Release& release, std::string_view signedKind) {
  // These preconditions are tested before the token is parsed; the package keys are validated
  // together with the metadata keys, hence both lists.
  if (token.size() > kPackageTokenLimit || !isSignedPackageKind(signedKind) ||
      !packageKeysValid(packageKeys, metadataKeys)) {
    return trustFailure();
  }
  Result<Bytes> payload = verifyCompactJws(token, packageKeys, kPackageTokenType);
  if (!payload) {
    return trustFailure();
  }
  std::optional<PackageClaims> claims =
      readRecord<PackageClaims>(textOf(*payload), readPackageClaims);
  // Both the signed claim and the release must name signedKind, so neither record can switch the
  // package type. The architecture is compared with the built-in constant, not with a caller's
  // value.
  if (!claims || claims->v != 1 || claims->iss != kPackageIssuer ||
      claims->aud != kPackageAudience || claims->artifactKind != signedKind ||
      release.artifactKind != signedKind || claims->productId != kProductId ||
      claims->channel != kChannel || claims->platform != kPlatform ||
      claims->arch != kArchitecture) {
    return trustFailure();
  }
  // Versions are compared as text, so a different spelling of the same number fails. The parse
  // then applies the bounds of the package kind.
  if (claims->version != release.version || !parseSignedKindVersion(signedKind, claims->version)) {
    return trustFailure();
  }
  if (claims->size < 1 || claims->size > kMaxPackageSize || claims->size != release.size) {
    return trustFailure();
  }
  // Plain comparison suffices because the claim must be lowercase hex. With version and size, this
  // binds the package token to the very file the metadata offers.
  if (!isLowerHexSha256(claims->sha256) || release.sha256.size() != 64 ||
      claims->sha256 != release.sha256) {
    return trustFailure();
  }
  return {};
}

Result<HttpsUrl> checkReleaseUrl(const Release& release,
                                 const std::vector<std::string>& allowedDownloadOrigins,
                                 const std::vector<MetadataKey>* packageKeys,
                                 std::string_view signedKind) {
  std::optional<HttpsUrl> url = parseHttpsUrl(release.url);
  if (!url) {
    return trustFailure();
  }
  // Authenticode installers may have any path ending in .exe on an allowed origin; the match is
  // case-sensitive.
  if (packageKeys == nullptr) {
    if (!isPlainHttpsUrl(*url) || !endsWith(url->path, ".exe") ||
        !isAllowedOrigin(url->origin(), allowedDownloadOrigins)) {
      return trustFailure();
    }
    return std::move(*url);
  }
  const std::string origin = url->origin();
  // For signed packages the whole address is fixed: with origin O, hash H and the Debian kind,
  // only O/packages/H.deb is accepted. Comparing the original text also rules out an added query
  // or another spelling.
  if (!isSignedPackageKind(signedKind) || release.artifactKind != signedKind ||
      !isPlainHttpsUrl(*url) || !isAllowedOrigin(origin, allowedDownloadOrigins) ||
      release.url != origin + "/packages/" + release.sha256 +
                         std::string(signedPackageExtension(signedKind)) ||
      !parseSignedKindVersion(signedKind, release.version)) {
    return trustFailure();
  }
  return std::move(*url);
}

// Any kind other than the Debian one yields ".msi", so the kind has to be checked first, as
// checkReleaseUrl does.
std::string_view signedPackageExtension(std::string_view signedKind) {
  return signedKind == kPackageKindSignedDeb ? ".deb" : ".msi";
}

Result<Version> parseMsiVersion(std::string_view text) {
  Result<Version> version = parseVersion(text);
  // The bounds are inclusive: 255.255.65535 passes, while 256.0.0 and 1.0.65536 are refused even
  // if parseVersion accepts them.
  if (!version || version->major > 255 || version->minor > 255 || version->patch > 65535) {
    return trustFailure();
  }
  return version;
}

}  // namespace ravelin::updates
