/*
 * Issues week-long test certificates with P-256 keys under a root that is either made on the spot
 * or read from PEM. Each issuing method builds a subject name and a list of extensions and hands
 * both to Impl::issue, which makes a new key, fills in a certificate and signs it with the root's
 * key. Signing comes last, because the signature covers the names, dates and extensions set before
 * it. OpenSSL objects stay inside; callers get PEM text.
 */
#include "test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace ravelin::testing {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool condition, const char* what) {
  if (!condition) {
    throw std::runtime_error(what);
  }
}

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  require(key != nullptr, "EC key");
  return key;
}

// No cipher is given, so the key is written unencrypted and can be loaded without a passphrase.
std::string keyPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  require(PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM");
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied out before the BIO is freed.
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string certificatePem(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  require(PEM_write_bio_X509(out.get(), certificate) == 1, "certificate PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context gives extension values their source: `hash` is computed from the certificate's own
  // public key, and `keyid` is taken from the issuer's subject key identifier.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// The result is unfinished: the caller still sets the issuer, adds extensions and signs.
CertPtr newCertificate(EVP_PKEY* key, X509_NAME* subject, long serial) {
  CertPtr certificate(X509_new(), &X509_free);
  // The field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Starting an hour back lets a peer with a slightly slow clock accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
  X509_set_subject_name(certificate.get(), subject);
  X509_set_pubkey(certificate.get(), key);
  return certificate;
}

std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(
    std::initializer_list<std::pair<const char*, std::string>> parts) {
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> result(X509_NAME_new(), &X509_NAME_free);
  for (const auto& [field, value] : parts) {
    X509_NAME_add_entry_by_txt(result.get(), field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
  }
  return result;
}

}  // namespace

struct TestCertificateAuthority::Impl {
  KeyPtr key{nullptr, &EVP_PKEY_free};
  CertPtr root{nullptr, &X509_free};
  // The root made here has serial 1, so leaves count from 2; mutable lets the const issuing
  // methods advance it.
  mutable long serial = 2;

  KeyAndCertificate issue(X509_NAME* subject,
                          std::initializer_list<std::pair<int, const char*>> extensions) const {
    KeyPtr leafKey = newKey();
    CertPtr leaf = newCertificate(leafKey.get(), subject, serial++);
    X509_set_issuer_name(leaf.get(), X509_get_subject_name(root.get()));
    for (const auto& [nid, value] : extensions) {
      addExtension(leaf.get(), root.get(), nid, value);
    }
    // X509_sign returns the signature's size, so success is a value above 0.
    require(X509_sign(leaf.get(), key.get(), EVP_sha256()) > 0, "sign leaf");
    return {keyPem(leafKey.get()), certificatePem(leaf.get())};
  }
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : impl_(std::make_unique<Impl>()) {
  impl_->key = newKey();
  auto subject = name({{"CN", commonName}});
  impl_->root = newCertificate(impl_->key.get(), subject.get(), 1);
  X509_set_issuer_name(impl_->root.get(), subject.get());
  addExtension(impl_->root.get(), impl_->root.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(impl_->root.get(), impl_->root.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The leaves' `keyid` extension refers to this identifier, so the root needs it before it issues
  // one.
  addExtension(impl_->root.get(), impl_->root.get(), NID_subject_key_identifier, "hash");
  require(X509_sign(impl_->root.get(), impl_->key.get(), EVP_sha256()) > 0, "sign root");
  rootPem_ = certificatePem(impl_->root.get());
}

// The two texts must belong together: leaves are signed with this key under this certificate's
// subject name.
TestCertificateAuthority::TestCertificateAuthority(const std::string& keyPem,
                                                   const std::string& certificatePem)
    : impl_(std::make_unique<Impl>()), rootPem_(certificatePem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> key(
      BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())), &BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> certificate(
      BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())), &BIO_free);
  impl_->key.reset(PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr));
  impl_->root.reset(PEM_read_bio_X509(certificate.get(), nullptr, nullptr, nullptr));
  require(impl_->key != nullptr && impl_->root != nullptr, "read root");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TestCertificateAuthority::~TestCertificateAuthority() = default;

KeyAndCertificate TestCertificateAuthority::issueServer() const {
  // Clients compare an address with an `IP:` entry of the alternative name, not with a `DNS:` one.
  return issueServerFor("127.0.0.1", "IP:127.0.0.1");
}

KeyAndCertificate TestCertificateAuthority::issueServerFor(const std::string& commonName,
                                                           const std::string& altName) const {
  auto subject = name({{"CN", commonName}});
  return impl_->issue(subject.get(), {{NID_subject_alt_name, altName.c_str()},
                                      {NID_ext_key_usage, "serverAuth"},
                                      {NID_authority_key_identifier, "keyid"}});
}

KeyAndCertificate TestCertificateAuthority::issueCodeSigning(
    const std::string& commonName, const std::string& organisation) const {
  // Windows lists name parts in reverse of their stored order, so O goes in first to read as CN,
  // then O.
  auto subject = name({{"O", organisation}, {"CN", commonName}});
  return impl_->issue(subject.get(), {{NID_ext_key_usage, "codeSigning"},
                                      {NID_key_usage, "critical,digitalSignature"},
                                      {NID_authority_key_identifier, "keyid"}});
}

// The digest covers the certificate's DER bytes, not the PEM text, so the text's line breaks do
// not matter.
std::string certificateSha256(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  CertPtr certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), &X509_free);
  require(certificate != nullptr, "read certificate");
  unsigned char digest[32];
  unsigned int length = 0;
  require(X509_digest(certificate.get(), EVP_sha256(), digest, &length) == 1, "digest");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace ravelin::testing
