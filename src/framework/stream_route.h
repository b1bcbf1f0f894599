#pragma once
// Responses on the program's scheme whose body is read piece by piece from a
// source of the application (a file it checked), never held whole in memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace ravelin::framework {

class AppHandle;

// Read on a worker thread of the webview, one call at a time; destroyed on
// any thread once the response is finished or given up.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Fills the front of `into`; 0 at the end. A failure ends the response with
  // an error, so the page's fetch fails instead of seeing a short body.
  virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

struct StreamedAnswer {
  std::uint64_t size = 0;  // the exact length of the body
  std::string contentType = "application/octet-stream";
  std::unique_ptr<BodySource> body;
};

// Answers a GET of a page of the local origin in one of the application's
// windows for a path below the route's prefix (`rest` is what follows the
// prefix, still percent-encoded). Main thread. Nothing: 404.
using SchemeRoute =
    std::function<std::optional<StreamedAnswer>(const AppHandle&, std::string_view rest)>;

}  // namespace ravelin::framework
