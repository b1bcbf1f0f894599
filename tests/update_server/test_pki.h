#pragma once
// Keys and certificates made by a test: a root of its own, a server
// certificate for 127.0.0.1 and code-signing certificates, all as PEM text.
#include <memory>
#include <string>

namespace ravelin::testing {

struct KeyAndCertificate {
  std::string keyPem;
  std::string certificatePem;
};

class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName = "Ravelin Test Root");
  // A root kept as files (the desktop test's fixed one).
  TestCertificateAuthority(const std::string& keyPem, const std::string& certificatePem);
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  [[nodiscard]] const std::string& rootPem() const { return rootPem_; }
  // For the address 127.0.0.1 (subject alternative name).
  [[nodiscard]] KeyAndCertificate issueServer() const;
  // For another name: subject CN `commonName`, alternative name `altName`
  // ("DNS:…" or "IP:…").
  [[nodiscard]] KeyAndCertificate issueServerFor(const std::string& commonName,
                                                 const std::string& altName) const;
  // Subject "CN=<commonName>, O=<organisation>" as Windows writes it.
  [[nodiscard]] KeyAndCertificate issueCodeSigning(const std::string& commonName,
                                                   const std::string& organisation) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string rootPem_;
};

// SHA-256 of a PEM certificate's encoded bytes, lower-case hex.
std::string certificateSha256(const std::string& certificatePem);

}  // namespace ravelin::testing
