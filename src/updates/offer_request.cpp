#include "updates/offer_request.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "updates/contract.h"

namespace ravelin::updates {

using framework::fail;
using framework::Result;

namespace {

class OfferResponse : public ResponseHandler {
 public:
  bool headers(long status, std::optional<std::uint64_t> /*contentLength*/) override {
    status_ = status;
    return status == 200;
  }
  bool piece(const char* data, std::size_t length) override {
    // The size never passes the limit, so the subtraction cannot wrap. With 49000 bytes held, a
    // piece of 1000 adds 153, reaches 49153 and stops the transfer.
    body_.append(data, std::min(kOfferBodyLimit - body_.size(), length));
    if (body_.size() >= kOfferBodyLimit) {
      tooLarge_ = true;
      return false;
    }
    return true;
  }

  long status_ = 0;
  std::string body_;
  bool tooLarge_ = false;
};

}  // namespace

std::string formEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be negative, and the shift below would then index before kDigits. As
    // unsigned, 0xC3 gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0F]);
    }
  }
  return out;
}

std::string offerQuery(std::string_view currentVersion, std::string_view nonce) {
  return "channel=" + formEncode(kChannel) + "&platform=" + formEncode(kPlatform) +
         "&arch=" + formEncode(kArchitecture) + "&currentVersion=" + formEncode(currentVersion) +
         "&nonce=" + formEncode(nonce);
}

Result<std::string> freshNonce() {
  std::array<std::uint8_t, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return fail(std::string(kOfferNotFetched));
  }
  return encodeBase64Url(bytes.data(), bytes.size());
}

Result<std::string> requestOfferBody(const std::string& url, std::string_view packageKind,
                                     const TlsTrust& trust, std::chrono::milliseconds timeout) {
  auto client = buildUpdateClient(trust);
  if (!client) {
    return client.error();
  }
  GetRequest request{url, {"Accept: application/json"}, timeout};
  if (!packageKind.empty()) {
    request.headers.push_back(std::string(kPackageKindHeader) + std::string(packageKind));
  }
  OfferResponse response;
  switch (client->get(request, response)) {
    case Transfer::NoResponse:
      return fail(std::string(kOfferNotFetched));
    case Transfer::Stopped:
      return fail(std::string(response.tooLarge_ ? kAnswerTooLarge : kServiceUnavailable));
    case Transfer::BodyFailed:
      return fail(std::string(kAnswerUnreadable));
    case Transfer::Complete:
      break;
  }
  return std::move(response.body_);
}

}  // namespace ravelin::updates
