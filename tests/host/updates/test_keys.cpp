/*
 * Makes throwaway P-256 keys and signs text with them as compact JWS tokens. compact() joins the
 * two encoded texts with a dot, has sign() sign exactly that string and appends the result. sign()
 * turns OpenSSL's DER signature into 64 raw bytes, and jwk() cuts the point from point() into
 * coordinates. The constructor throws when no key can be made, so the methods start from a key
 * that exists.
 */
#include "updates/test_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>

#include <stdexcept>

namespace ravelin::updates::testing_keys {

std::string base64Url(std::string_view text) {
  return encodeBase64Url(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TestKey::TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {
  if (!key_) {
    throw std::runtime_error("no test key");
  }
}

PublicPoint TestKey::point() const {
  PublicPoint point{};
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                      point.size(), &length) != 1 ||
      length != point.size()) {
    throw std::runtime_error("no public point");
  }
  return point;
}

MetadataKey TestKey::jwk(std::string kid) const {
  const PublicPoint p = point();
  // An uncompressed point has 65 bytes: 0x04, then x in bytes 1 to 32 and y in bytes 33 to 64.
  return MetadataKey{std::move(kid),
                     "EC",
                     "P-256",
                     encodeBase64Url(p.data() + 1, 32),
                     encodeBase64Url(p.data() + 33, 32),
                     "ES256",
                     "sig"};
}

Bytes TestKey::sign(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t length = 0;
  Bytes der;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  // Without a buffer, EVP_DigestSign only gives an upper bound for the DER length.
  bool ok = EVP_DigestSignInit_ex(context, nullptr, "SHA256", nullptr, nullptr, key_.get(),
                                  nullptr) == 1 &&
            EVP_DigestSign(context, nullptr, &length, data, message.size()) == 1;
  if (ok) {
    der.resize(length);
    ok = EVP_DigestSign(context, der.data(), &length, data, message.size()) == 1;
    // The signature may be shorter than that bound, so the spare bytes are cut.
    der.resize(length);
  }
  EVP_MD_CTX_free(context);
  if (!ok) {
    throw std::runtime_error("signing failed");
  }
  const unsigned char* cursor = der.data();
  ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
  if (signature == nullptr) {
    throw std::runtime_error("no signature");
  }
  Bytes out(64);
  // Leading zeros fill up a short r or s, so each takes exactly 32 bytes.
  BN_bn2binpad(ECDSA_SIG_get0_r(signature), out.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(signature), out.data() + 32, 32);
  ECDSA_SIG_free(signature);
  return out;
}

std::string TestKey::compact(std::string_view headerJson, std::string_view payloadJson) const {
  const std::string signingInput = base64Url(headerJson) + "." + base64Url(payloadJson);
  return signingInput + "." + encodeBase64Url(sign(signingInput));
}

}  // namespace ravelin::updates::testing_keys
