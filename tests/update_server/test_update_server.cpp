/*
 * Plays the update service over HTTPS: one route answers with a signed offer for the current
 * package, the other with the package's bytes. Tests set the state through the methods of
 * TestUpdateServer, and answer reads it for each request, so a change shows in the next reply.
 * mutex_ guards that state, apart from the atomic numbers. Two keys are at work: the metadata key
 * signs each offer as it is built, while the package key signs when a package is offered, and its
 * stored token goes into the releases.
 */
#include "test_update_server.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <map>
#include <stdexcept>

#include "test_packages.h"
#include "updates/tokens.h"

namespace ravelin::testing {
namespace {

std::string base64Url(const std::string& bytes) {
  return updates::encodeBase64Url(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size());
}

// Values stay as they were sent, without percent-decoding. A repeated name keeps its last value,
// and a part without `=` is dropped.
std::map<std::string, std::string> queryPairs(const std::string& query) {
  std::map<std::string, std::string> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    // min turns `not found` into the end of the query. For `a=1&b=2` the parts end at 3 and 7, and
    // start becomes 8, past the size of 7, which ends the loop.
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos) {
      pairs[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    start = end + 1;
  }
  return pairs;
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct TestSigningKey::Impl {
  std::string kid;
  EVP_PKEY* key = nullptr;
};

TestSigningKey::TestSigningKey(std::string kid) : impl_(std::make_unique<Impl>()) {
  impl_->kid = std::move(kid);
  impl_->key = EVP_EC_gen("P-256");
  if (impl_->key == nullptr) {
    throw std::runtime_error("signing key");
  }
}

TestSigningKey::TestSigningKey(std::string kid, const std::string& privateKeyPem)
    : impl_(std::make_unique<Impl>()) {
  impl_->kid = std::move(kid);
  BIO* in = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
  impl_->key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  // Freed before the check, so the throw below leaves nothing behind.
  BIO_free(in);
  if (impl_->key == nullptr) {
    throw std::runtime_error("signing key");
  }
}

TestSigningKey::~TestSigningKey() {
  EVP_PKEY_free(impl_->key);
}

updates::MetadataKey TestSigningKey::jwk() const {
  // Null tells OpenSSL to allocate the numbers, which is why they are freed below.
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  EVP_PKEY_get_bn_param(impl_->key, "qx", &x);
  EVP_PKEY_get_bn_param(impl_->key, "qy", &y);
  std::string xs(32, '\0');
  std::string ys(32, '\0');
  // Padding keeps each coordinate at 32 bytes: one that fits in 31 gets a leading zero, as a JWK
  // requires.
  BN_bn2binpad(x, reinterpret_cast<unsigned char*>(xs.data()), 32);
  BN_bn2binpad(y, reinterpret_cast<unsigned char*>(ys.data()), 32);
  BN_free(x);
  BN_free(y);
  return {impl_->kid, "EC", "P-256", base64Url(xs), base64Url(ys), "ES256", "sig"};
}

std::string TestSigningKey::sign(const std::string& typ,
                                 const nlohmann::ordered_json& payload) const {
  nlohmann::ordered_json header;
  header["alg"] = "ES256";
  header["kid"] = impl_->kid;
  header["typ"] = typ;
  // These exact bytes are signed and returned; ordered_json keeps the fields in the order they
  // were added.
  const std::string input = base64Url(header.dump()) + "." + base64Url(payload.dump());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t length = 0;
  EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, impl_->key);
  EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()),
                 input.size());
  std::string der(length, '\0');
  // This call sets `length` to the real size, which can be smaller than `der`, so the decoding
  // below uses `length`.
  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(der.data()), &length,
                 reinterpret_cast<const unsigned char*>(input.data()), input.size());
  EVP_MD_CTX_free(context);
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
  // OpenSSL gives a DER structure, but ES256 tokens carry r and s as 32 bytes each, side by side.
  std::string raw(64, '\0');
  BN_bn2binpad(ECDSA_SIG_get0_r(signature), reinterpret_cast<unsigned char*>(raw.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(signature), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
  ECDSA_SIG_free(signature);
  return input + "." + base64Url(raw);
}

TestUpdateServer::TestUpdateServer(std::string kind)
    : kind_(std::move(kind)),
      authority_(std::make_unique<TestCertificateAuthority>()),
      metadataKey_(std::make_unique<TestSigningKey>("vkz-update-ci")),
      packageKey_(std::make_unique<TestSigningKey>("vkz-package-ci")) {
  server_ = std::make_unique<HttpsTestServer>(
      authority_->issueServer(), [this](const TestRequest& request) { return answer(request); });
}

TestUpdateServer::TestUpdateServer(const FixedServerKeys& keys)
    : kind_(keys.kind),
      authority_(
          std::make_unique<TestCertificateAuthority>(keys.rootKeyPem, keys.rootCertificatePem)),
      metadataKey_(std::make_unique<TestSigningKey>(keys.metadataKid, keys.metadataKeyPem)),
      packageKey_(std::make_unique<TestSigningKey>(keys.packageKid, keys.packageKeyPem)) {
  server_ = std::make_unique<HttpsTestServer>(
      authority_->issueServer(), [this](const TestRequest& request) { return answer(request); },
      keys.port);
}

void TestUpdateServer::servePackageSlowly(std::size_t pieceSize, std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  pieceSize_ = pieceSize;
  pause_ = pause;
}

TestUpdateServer::~TestUpdateServer() {
  // The handler uses the other members, so the server goes before them.
  server_.reset();
}

// Product and channel must match the claims written in answer, and the server's own origin is the
// one permitted for downloads.
updates::Config TestUpdateServer::config() const {
  updates::Config config;
  config.productId = "ravelin";
  config.baseUrl = origin();
  config.channel = "stable";
  config.allowedDownloadOrigins = {origin()};
  config.metadataKeys = {metadataKey_->jwk()};
  config.packageKind = kind_;
  if (updates::isSignedPackageKind(kind_)) {
    config.packageKeys = {packageKey_->jwk()};
  }
  return config;
}

void TestUpdateServer::offer(std::optional<OfferedPackage> package) {
  std::lock_guard lock(mutex_);
  package_ = std::move(package);
  // Dropping the replaced bytes makes the served package match its digest again, so
  // servePackageBytes must be called after this.
  servedBytes_.reset();
  packageSignature_ = package_ ? packageToken(*package_) : std::string();
}

// ECDSA signatures normally use a fresh random value, so the same claims give a different token.
void TestUpdateServer::resignPackage() {
  std::lock_guard lock(mutex_);
  packageSignature_ = package_ ? packageToken(*package_) : std::string();
}

// `change` runs while answer holds mutex_, so it must not call a method here that locks it. An
// empty function ends the changes.
void TestUpdateServer::changeRelease(std::function<void(nlohmann::ordered_json&)> change) {
  std::lock_guard lock(mutex_);
  change_ = std::move(change);
}

void TestUpdateServer::answerOffersWith(std::optional<TestReply> reply) {
  std::lock_guard lock(mutex_);
  offerReply_ = std::move(reply);
}

void TestUpdateServer::servePackageBytes(std::string bytes) {
  std::lock_guard lock(mutex_);
  servedBytes_ = std::move(bytes);
}

void TestUpdateServer::onOfferRequest(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void TestUpdateServer::onPackageRequest(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  packageHook_ = std::move(hook);
}

std::string TestUpdateServer::packageUrl() const {
  std::lock_guard lock(mutex_);
  // Without a package the path holds 64 zeros, and answer replies 404 to it.
  const std::string digest = package_ ? sha256Hex(package_->bytes) : std::string(64, '0');
  return origin() +
         (updates::isSignedPackageKind(kind_)
              ? "/packages/" + digest + std::string(updates::signedPackageExtension(kind_))
              : "/packages/" + digest + "/setup.exe");
}

// Called with mutex_ held, so it builds the address itself: packageUrl would lock again. Both must
// form the same path.
nlohmann::ordered_json TestUpdateServer::releaseJson(const OfferedPackage& package) const {
  const bool msi = updates::isSignedPackageKind(kind_);
  const std::string digest = sha256Hex(package.bytes);
  nlohmann::ordered_json release;
  release["releaseId"] = package.releaseId;
  release["version"] = package.version;
  release["url"] =
      origin() + (msi ? "/packages/" + digest + std::string(updates::signedPackageExtension(kind_))
                      : "/packages/" + digest + "/setup.exe");
  release["size"] = package.bytes.size();
  release["sha256"] = digest;
  release["notes"] = package.notes;
  release["artifactKind"] = kind_;
  if (msi) {
    release["packageSignature"] = packageSignature_;
  }
  return release;
}

std::string TestUpdateServer::packageToken(const OfferedPackage& package) const {
  nlohmann::ordered_json claims;
  claims["v"] = 1;
  claims["iss"] = "vkz-release";
  claims["aud"] = "vkz-package-install";
  claims["artifactKind"] = kind_;
  claims["productId"] = "ravelin";
  claims["channel"] = "stable";
  claims["platform"] = updates::kPlatform;
  claims["arch"] = updates::kArchitecture;
  claims["version"] = package.version;
  claims["size"] = package.bytes.size();
  claims["sha256"] = sha256Hex(package.bytes);
  return packageKey_->sign("vkz-package-signature+jwt", claims);
}

TestReply TestUpdateServer::answer(const TestRequest& request) {
  std::unique_lock lock(mutex_);
  if (request.path().starts_with("/packages/")) {
    if (packageHook_) {
      // The hook runs unlocked so that it can call the locking methods, and from a copy, since it
      // may be replaced meanwhile.
      auto hook = packageHook_;
      lock.unlock();
      hook();
      lock.lock();
    }
    // Read after the hook, so a hook that withdraws the package gets a 404 for this very request.
    // The digest in the path is not compared: the current package answers any path under
    // /packages/.
    if (!package_) {
      return makeReply([](TestReply& r) { r.status = 404; });
    }
    const std::string bytes = servedBytes_.value_or(package_->bytes);
    return makeReply([&](TestReply& r) {
      r.body = bytes;
      r.pieceSize = pieceSize_;
      r.pauseBetweenPieces = pause_;
    });
  }
  if (request.path() != "/v1/products/ravelin/updates") {
    return makeReply([](TestReply& r) { r.status = 404; });
  }
  // Counted before the hook runs and before a fixed reply is sent, so requests answered that way
  // are included.
  ++offerRequests_;
  if (hook_) {
    auto hook = hook_;
    lock.unlock();
    hook();
    lock.lock();
  }
  if (offerReply_) {
    return *offerReply_;
  }
  auto pairs = queryPairs(request.query());
  const std::int64_t now = nowSeconds();
  nlohmann::ordered_json claims;
  claims["v"] = 1;
  claims["iss"] = "vkz-services";
  claims["aud"] = "vkz-updates";
  claims["productId"] = "ravelin";
  claims["channel"] = "stable";
  // These claims echo the query; a missing name yields an empty string.
  claims["platform"] = pairs["platform"];
  claims["arch"] = pairs["arch"];
  claims["currentVersion"] = pairs["currentVersion"];
  claims["nonce"] = pairs["nonce"];
  claims["sequence"] = sequence_.load();
  claims["iat"] = now;
  // With a lifetime of 300, an offer issued at 1000 expires at 1300; a negative lifetime makes one
  // that has already expired.
  claims["exp"] = now + lifetime_.load();
  if (package_) {
    nlohmann::ordered_json release = releaseJson(*package_);
    // The change is made on a fresh JSON object and before signing, so the token's signature holds
    // for the changed release.
    if (change_) {
      change_(release);
    }
    claims["release"] = release;
  } else {
    claims["release"] = nullptr;
  }
  nlohmann::ordered_json envelope;
  envelope["metadata"] = metadataKey_->sign("vkz-update+jwt", claims);
  const std::string body = envelope.dump();
  return makeReply([&](TestReply& r) { r.body = body; });
}

}  // namespace ravelin::testing
