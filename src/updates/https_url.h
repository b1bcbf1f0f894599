#pragma once
// The WHATWG URL parser for absolute "https" URLs. Only "https" is ever
// fetched or compared by the self-update, so every other scheme (and a
// relative reference, which has no base here) is a parse failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravelin::updates {

struct HttpsUrl {
  std::string scheme;    // always "https"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::string host;      // serialized: domain in ASCII form, IPv4 dotted, IPv6 in brackets
  std::optional<std::uint16_t> port;    // absent for the default port 443
  std::string path;                     // serialized, percent-encoded, begins with "/"
  std::optional<std::string> query;     // without "?"; present but empty after a lone "?"
  std::optional<std::string> fragment;  // without "#"; present but empty after a lone "#"

  // ASCII serialization of the origin: "https://" host, and ":" port when not 443.
  [[nodiscard]] std::string origin() const;
  // The whole URL serialized.
  [[nodiscard]] std::string href() const;
};

// Parses `input` as an absolute URL without a base. Input that is not valid
// UTF-8 is refused.
std::optional<HttpsUrl> parseHttpsUrl(std::string_view input);

}  // namespace ravelin::updates
