#pragma once
// An update server for the tests: offers signed per request with keys made
// by the test (ES256, the request's nonce and version echoed), packages
// served under /packages/<sha256>.msi or the release's own address, and
// knobs to change what the next answers say.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "https_test_server.h"
#include "test_pki.h"
#include "updates/contract.h"

namespace ravelin::testing {

class TestSigningKey {
 public:
  explicit TestSigningKey(std::string kid);
  TestSigningKey(std::string kid, const std::string& privateKeyPem);
  ~TestSigningKey();
  TestSigningKey(const TestSigningKey&) = delete;
  TestSigningKey& operator=(const TestSigningKey&) = delete;

  [[nodiscard]] updates::MetadataKey jwk() const;
  // header.payload.signature, with alg ES256, this key's kid and `typ`.
  [[nodiscard]] std::string sign(const std::string& typ,
                                 const nlohmann::ordered_json& payload) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct OfferedPackage {
  std::string bytes;
  std::string version = "1.2.3";
  std::string releaseId = "ravelin-1.2.3";
  std::string notes = "Neue Prüfregeln.";
};

// Fixed keys and root of a server that a program built with a matching
// configuration trusts (the desktop test).
struct FixedServerKeys {
  std::string rootKeyPem;
  std::string rootCertificatePem;
  std::string metadataKid;
  std::string metadataKeyPem;
  std::string packageKid;
  std::string packageKeyPem;
  int port = 0;
  std::string kind = "vkz-signed-msi";
};

class TestUpdateServer {
 public:
  // `kind`: "vkz-signed-msi", "vkz-signed-deb" or "authenticode". Keys and
  // root made afresh.
  explicit TestUpdateServer(std::string kind = "vkz-signed-msi");
  explicit TestUpdateServer(const FixedServerKeys& keys);
  ~TestUpdateServer();

  [[nodiscard]] std::string origin() const { return server_->origin(); }
  [[nodiscard]] const std::string& rootPem() const { return authority_->rootPem(); }
  [[nodiscard]] const TestCertificateAuthority& authority() const { return *authority_; }
  // A configuration this server's offers pass, for this build's version.
  [[nodiscard]] updates::Config config() const;

  // What the next offers carry; no package: no newer release.
  void offer(std::optional<OfferedPackage> package);
  void setSequence(std::uint64_t sequence) { sequence_ = sequence; }
  void setLifetime(std::int64_t seconds) { lifetime_ = seconds; }
  // Changes each offered release (as JSON) before it is signed.
  void changeRelease(std::function<void(nlohmann::ordered_json&)> change);
  // Answers the offer request with this instead (status, raw body...).
  void answerOffersWith(std::optional<TestReply> reply);
  // Replaces the package bytes served (not the offered digest).
  void servePackageBytes(std::string bytes);
  // Sends the package in pieces with a pause after each (a slow line).
  void servePackageSlowly(std::size_t pieceSize, std::chrono::milliseconds pause);
  // The package-signature token is made once per offered package, as a
  // release would carry it; this makes a new one over the same claims.
  void resignPackage();
  // Called for each offer request before it is answered.
  void onOfferRequest(std::function<void()> hook);
  // Called for each package request before it is answered.
  void onPackageRequest(std::function<void()> hook);

  [[nodiscard]] std::vector<TestRequest> requests() const { return server_->requests(); }
  [[nodiscard]] int offerRequests() const { return offerRequests_; }
  [[nodiscard]] std::string packageUrl() const;

 private:
  TestReply answer(const TestRequest& request);
  nlohmann::ordered_json releaseJson(const OfferedPackage& package) const;
  std::string packageToken(const OfferedPackage& package) const;

  std::string kind_;
  std::unique_ptr<TestCertificateAuthority> authority_;
  std::unique_ptr<TestSigningKey> metadataKey_;
  std::unique_ptr<TestSigningKey> packageKey_;
  std::size_t pieceSize_ = 0;
  std::chrono::milliseconds pause_{0};
  mutable std::mutex mutex_;
  std::optional<OfferedPackage> package_;
  std::optional<std::string> servedBytes_;
  std::string packageSignature_;
  std::function<void(nlohmann::ordered_json&)> change_;
  std::optional<TestReply> offerReply_;
  std::function<void()> hook_;
  std::function<void()> packageHook_;
  std::atomic<std::uint64_t> sequence_{7};
  std::atomic<std::int64_t> lifetime_{300};
  std::atomic<int> offerRequests_{0};
  std::unique_ptr<HttpsTestServer> server_;
};

}  // namespace ravelin::testing
