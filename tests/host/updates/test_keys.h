#pragma once
// TEST KEYS ONLY: P-256 key pairs made afresh in each test run, signing
// tokens the way the update server and the release process do. Nothing
// here is a key of any real update stream.
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "updates/contract.h"

namespace ravelin::updates::testing_keys {

class TestKey {
 public:
  TestKey();

  // The public key in the configuration's form.
  [[nodiscard]] MetadataKey jwk(std::string kid) const;
  [[nodiscard]] PublicPoint point() const;
  // The 64-byte signature, r then s, over `message`.
  [[nodiscard]] Bytes sign(std::string_view message) const;
  // A compact token: both texts Base64url-encoded as they are, then signed.
  [[nodiscard]] std::string compact(std::string_view headerJson,
                                    std::string_view payloadJson) const;

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
};

std::string base64Url(std::string_view text);

}  // namespace ravelin::updates::testing_keys
