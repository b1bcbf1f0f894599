#pragma once
// The HTTPS client of the self-update: TLS with the system's roots, https
// only, redirects never followed, no proxy of any kind, 10 s to connect and a
// whole-request time-out. A new client serves each request.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace ravelin::updates {

inline constexpr std::string_view kSecureConnectionUnavailable =
    "Sichere Updateverbindung ist nicht verfügbar.";

inline constexpr std::chrono::milliseconds kConnectTimeout{10000};
inline constexpr std::chrono::milliseconds kRequestTimeout{600000};

// Roots trusted besides the system's. Empty in the program; tests put the
// root of their own local server here.
struct TlsTrust {
  std::string extraRootsPem;
};

// Receives one response; returning false from either call ends the transfer.
class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  // Once, when the final response's headers are complete.
  virtual bool headers(long status, std::optional<std::uint64_t> contentLength) = 0;
  virtual bool piece(const char* data, std::size_t length) = 0;
};

enum class Transfer {
  NoResponse,  // not sent, or no response headers arrived (including time-outs)
  Complete,    // the whole body has been handed over
  BodyFailed,  // the connection failed or timed out while the body was read
  Stopped,     // the handler ended it
};

struct GetRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::chrono::milliseconds timeout = kRequestTimeout;
};

class UpdateClient {
 public:
  UpdateClient(UpdateClient&&) noexcept;
  UpdateClient& operator=(UpdateClient&&) noexcept;
  ~UpdateClient();

  // Blocks until the transfer has ended one way or another.
  Transfer get(const GetRequest& request, ResponseHandler& handler);

 private:
  friend framework::Result<UpdateClient> buildUpdateClient(const TlsTrust& trust);
  struct Impl;
  explicit UpdateClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

framework::Result<UpdateClient> buildUpdateClient(const TlsTrust& trust = {});

}  // namespace ravelin::updates
