#pragma once
// A small HTTPS server on 127.0.0.1 for the update tests: each request is
// answered by the test's handler, one connection per request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_pki.h"

namespace ravelin::testing {

struct TestRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  [[nodiscard]] std::string path() const;
  [[nodiscard]] std::string query() const;
  // The first header of that name (case-insensitive), or nothing.
  [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
};

struct TestReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::filesystem::path bodyFile;  // sent instead of `body` when set
  // Content-Length as declared: the body's own length unless given; none
  // at all when `declareLength` is false.
  std::optional<std::uint64_t> contentLength;
  bool declareLength = true;
  bool neverAnswer = false;  // accept the request, then stay silent
  // The body in pieces of this size with a pause after each (a slow server).
  std::size_t pieceSize = 0;
  std::chrono::milliseconds pauseBetweenPieces{0};
};

// TestReply with some members set: makeReply([](TestReply& r) { r.status = 404; })
template <class Change>
TestReply makeReply(Change change) {
  TestReply reply;
  change(reply);
  return reply;
}

using TestHandler = std::function<TestReply(const TestRequest&)>;

class HttpsTestServer {
 public:
  // `port` 0: any free one.
  HttpsTestServer(const KeyAndCertificate& identity, TestHandler handler, int port = 0);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  [[nodiscard]] int port() const;
  // "https://127.0.0.1:<port>"
  [[nodiscard]] std::string origin() const;
  [[nodiscard]] std::vector<TestRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ravelin::testing
