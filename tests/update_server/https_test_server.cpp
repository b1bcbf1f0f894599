/*
 * Answers TLS connections on the loopback address with one acceptor thread and one thread per
 * connection. The constructor loads the identity, binds the port and starts the acceptor, which
 * waits on the listener and a stop pipe together. A connection thread shakes hands, reads one
 * request head, records it, asks the handler and writes the reply. One mutex guards the recorded
 * requests, the open sockets, the connection threads and the stop flag. Destruction sets the flag,
 * shuts the open sockets, wakes the waiting threads, and joins the acceptor before the
 * connections.
 */
#include "https_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ravelin::testing {

std::string TestRequest::path() const {
  // Without a '?' find gives npos and substr then returns the whole target.
  return target.substr(0, target.find('?'));
}

std::string TestRequest::query() const {
  const auto mark = target.find('?');
  // Cuts at the first '?', so a later one stays in the query: "/a?x=1?y" gives "x=1?y".
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::optional<std::string> TestRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

namespace {

const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    default:
      // A status without its own phrase still gets a word, so 500 is sent as "HTTP/1.1 500
      // Status".
      return "Status";
  }
}

bool writeAll(SSL* ssl, const char* data, std::size_t length) {
  while (length > 0) {
    // SSL_write takes its length as an int, so a call is given at most 1 MiB; the loop moves on by
    // what was really written.
    const int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(length, 1 << 20)));
    if (n <= 0) {
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to the blank line that ends the headers. A closed connection, an oversized head or a
// malformed first line gives nothing, and the caller then ends the connection without a reply.
// Bytes after the blank line are not looked at.
std::optional<TestRequest> readRequest(SSL* ssl) {
  std::string text;
  char buffer[4096];
  while (text.find("\r\n\r\n") == std::string::npos) {
    // Tested before a read, so the text can reach 65536 + 4096 bytes at most.
    if (text.size() > 65536) {
      return std::nullopt;
    }
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) {
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  TestRequest request;
  std::size_t lineEnd = text.find("\r\n");
  const std::string first = text.substr(0, lineEnd);
  const auto space1 = first.find(' ');
  const auto space2 = first.rfind(' ');
  // The target lies between the first and the last space. In "GET /a HTTP/1.1" these are at 3 and
  // 6, which leaves two characters; with a single space both are the same position and the line is
  // refused.
  if (space1 == std::string::npos || space2 <= space1) {
    return std::nullopt;
  }
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  std::size_t start = lineEnd + 2;
  for (;;) {
    lineEnd = text.find("\r\n", start);
    if (lineEnd == start || lineEnd == std::string::npos) {
      break;
    }
    const std::string line = text.substr(start, lineEnd - start);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // Drops leading spaces; a value of nothing but spaces becomes empty, because npos erases to
      // the end.
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    start = lineEnd + 2;
  }
  return request;
}

}  // namespace

// The handler, the context, the listener and the port are set before the acceptor starts and are
// read without the mutex. Connections run side by side, so a handler that keeps state must guard
// it itself.
struct HttpsTestServer::Impl {
  TestHandler handler;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{nullptr, &SSL_CTX_free};
  int listener = -1;
  int port = 0;
  int stopPipe[2] = {-1, -1};
  std::thread acceptor;
  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::vector<std::thread> connections;
  std::vector<int> openSockets;
  std::vector<TestRequest> seen;

  void serve(int socket) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), &SSL_free);
    SSL_set_fd(ssl.get(), socket);
    if (SSL_accept(ssl.get()) == 1) {
      if (auto request = readRequest(ssl.get())) {
        {
          // Recorded before the handler runs, so requests() shows a request whose reply is still
          // pending. The lock ends here so that a slow handler holds up nobody, and one that calls
          // requests() does not deadlock.
          std::lock_guard lock(mutex);
          seen.push_back(*request);
        }
        const TestReply reply = handler(*request);
        answer(ssl.get(), reply);
      }
      SSL_shutdown(ssl.get());
    }
    // Removal and close share one lock: the destructor shuts the listed sockets under the same
    // mutex and so cannot hit a number that was closed and given out again. SSL_set_fd leaves
    // closing the descriptor to this code.
    std::lock_guard lock(mutex);
    std::erase(openSockets, socket);
    close(socket);
  }

  void answer(SSL* ssl, const TestReply& reply) {
    if (reply.neverAnswer) {
      std::unique_lock lock(mutex);
      // Waiting releases the mutex. The predicate covers a stop that came before the wait began,
      // when the notification would already be past.
      stopped.wait(lock, [this] { return stopping; });
      return;
    }
    std::uint64_t length = reply.body.size();
    if (!reply.bodyFile.empty()) {
      length = std::filesystem::file_size(reply.bodyFile);
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) +
                       "\r\nConnection: close\r\n";
    for (const auto& [key, value] : reply.headers) {
      head += key + ": " + value + "\r\n";
    }
    if (reply.declareLength) {
      // A given contentLength replaces the real length unchecked, so a test can announce more or
      // less than it sends.
      head += "Content-Length: " + std::to_string(reply.contentLength.value_or(length)) + "\r\n";
    }
    head += "\r\n";
    if (!writeAll(ssl, head.data(), head.size())) {
      return;
    }
    // Pieces apply to an in-memory body alone; a file is sent at full speed. Ten bytes in pieces
    // of 4 go out as 4, 4 and 2, with a pause after the last one too.
    if (reply.bodyFile.empty() && reply.pieceSize > 0) {
      for (std::size_t at = 0; at < reply.body.size(); at += reply.pieceSize) {
        const std::size_t part = std::min(reply.pieceSize, reply.body.size() - at);
        if (!writeAll(ssl, reply.body.data() + at, part)) {
          return;
        }
        std::this_thread::sleep_for(reply.pauseBetweenPieces);
      }
      return;
    }
    if (reply.bodyFile.empty()) {
      writeAll(ssl, reply.body.data(), reply.body.size());
      return;
    }
    std::ifstream file(reply.bodyFile, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (file) {
      file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last block is usually short and puts the stream in a failed state, but its bytes are
      // still counted and sent before the loop ends.
      const auto got = static_cast<std::size_t>(file.gcount());
      if (got == 0 || !writeAll(ssl, buffer.data(), got)) {
        return;
      }
    }
  }

  void acceptLoop() {
    for (;;) {
      pollfd watched[2] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      if (poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0) {
        return;
      }
      const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) {
        continue;
      }
      std::lock_guard lock(mutex);
      // The stop may have come between poll and here. The destructor has then already gone through
      // openSockets, and a socket added now would not be shut down.
      if (stopping) {
        close(socket);
        return;
      }
      // Listed before its thread starts, so serve finds the entry to remove. Finished threads stay
      // in connections until the destructor joins them.
      openSockets.push_back(socket);
      connections.emplace_back([this, socket] { serve(socket); });
    }
  }
};

HttpsTestServer::HttpsTestServer(const KeyAndCertificate& identity, TestHandler handler, int port)
    : impl_(std::make_unique<Impl>()) {
  // A client that hangs up must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  impl_->handler = std::move(handler);
  impl_->context.reset(SSL_CTX_new(TLS_server_method()));
  std::unique_ptr<BIO, decltype(&BIO_free)> certificate(
      BIO_new_mem_buf(identity.certificatePem.data(), -1), &BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key(BIO_new_mem_buf(identity.keyPem.data(), -1),
                                                &BIO_free);
  X509* x509 = PEM_read_bio_X509(certificate.get(), nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr);
  if (x509 == nullptr || pkey == nullptr ||
      SSL_CTX_use_certificate(impl_->context.get(), x509) != 1 ||
      SSL_CTX_use_PrivateKey(impl_->context.get(), pkey) != 1) {
    throw std::runtime_error("test server identity");
  }
  // The context holds its own references by now, so the local ones are given back.
  X509_free(x509);
  EVP_PKEY_free(pkey);
  impl_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const int reuse = 1;
  setsockopt(impl_->listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t size = sizeof address;
  if (bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(impl_->listener, 64) != 0 ||
      getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe2(impl_->stopPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("test server socket");
  }
  // getsockname has overwritten the address, so this is the port the system chose when 0 was asked
  // for.
  impl_->port = ntohs(address.sin_port);
  // Started last, because the loop uses the listener and the pipe at once. It holds the Impl
  // pointer, which stays put on the heap.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

HttpsTestServer::~HttpsTestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (const int socket : impl_->openSockets) {
      // Shutdown, not close: it ends a blocked read or write, while the connection's own thread
      // still owns the descriptor and closes it.
      shutdown(socket, SHUT_RDWR);
    }
  }
  impl_->stopped.notify_all();
  [[maybe_unused]] const auto written = write(impl_->stopPipe[1], "x", 1);
  // After this join nothing adds to connections any more, so the swap below takes the full list.
  impl_->acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    // Joined outside the lock, because serve needs the mutex to finish and would otherwise wait
    // for this thread forever.
    connections.swap(impl_->connections);
  }
  for (auto& connection : connections) {
    connection.join();
  }
  close(impl_->listener);
  close(impl_->stopPipe[0]);
  close(impl_->stopPipe[1]);
}

int HttpsTestServer::port() const {
  return impl_->port;
}

std::string HttpsTestServer::origin() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<TestRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

}  // namespace ravelin::testing
