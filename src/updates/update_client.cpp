/*
 * Makes HTTPS GET requests through one reused libcurl handle and streams each response to a
 * ResponseHandler. buildUpdateClient sets the options that hold for the client's lifetime, and get
 * adds the address, headers and timeout of one request. During the transfer libcurl calls onHeader
 * and onBody, which pass status and pieces on and record in Impl how far it came; get turns those
 * flags and curl's result into a Transfer. Since the flags and the handle are shared, a client can
 * run only one transfer at a time.
 */
#include "updates/update_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <utility>

namespace ravelin::updates {

using framework::fail;
using framework::Result;

namespace {

// A long because curl_easy_setopt is variadic and reads this option as one; an int would not be
// converted.
constexpr long kReceiveBuffer = 65536;

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Adds the extra roots to the store that libcurl has filled with the system's.
CURLcode addExtraRoots(CURL* /*easy*/, void* sslContext, void* pem) {
  const auto* text = static_cast<const std::string*>(pem);
  // The store still belongs to the SSL context and must not be freed here.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  BIO* input = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
  if (input == nullptr) {
    return CURLE_SSL_CERTPROBLEM;
  }
  CURLcode result = CURLE_OK;
  while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, certificate) != 1) {
      result = CURLE_SSL_CERTPROBLEM;
    }
    // The store holds its own reference to an added certificate, so this one is released whether
    // or not the add succeeded.
    X509_free(certificate);
  }
  BIO_free(input);
  return result;
}

}  // namespace

// libcurl keeps raw pointers to this object and to extraRoots. It lives on the heap so that moving
// an UpdateClient leaves those addresses unchanged.
struct UpdateClient::Impl {
  std::unique_ptr<CURL, EasyFree> easy;
  std::string extraRoots;
  ResponseHandler* handler = nullptr;
  bool headersDone = false;
  bool stopped = false;

  // After the final response's header block; earlier 1xx blocks do not count.
  bool finishHeaders() {
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Returning true without setting headersDone keeps the transfer waiting: after a 100 block,
    // the blank line of the following 200 block calls this again.
    if (status < 200) {
      return true;
    }
    headersDone = true;
    // curl reports -1 for an unknown length. The handler then gets no declared size, which differs
    // from a declared size of 0.
    curl_off_t length = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> declared;
    if (length >= 0) {
      declared = static_cast<std::uint64_t>(length);
    }
    if (!handler->headers(status, declared)) {
      stopped = true;
      return false;
    }
    return true;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::string_view line(data, size * count);
    // curl passes one complete header line per call, so a bare line end closes a block. Trailers
    // after the body arrive here too, and headersDone keeps them from reaching the handler as a
    // second set of headers.
    if ((line == "\r\n" || line == "\n") && !impl->headersDone && !impl->finishHeaders()) {
      return 0;
    }
    return size * count;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (!impl->headersDone && !impl->finishHeaders()) {
      return 0;
    }
    // Returning a count other than the one received makes curl abort. `stopped` records that the
    // handler wanted this, as curl's result shows only an error.
    if (!impl->handler->piece(data, size * count)) {
      impl->stopped = true;
      return 0;
    }
    return size * count;
  }
};

UpdateClient::UpdateClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UpdateClient::UpdateClient(UpdateClient&&) noexcept = default;
UpdateClient& UpdateClient::operator=(UpdateClient&&) noexcept = default;
// Defaulted here, where Impl is complete and can be destroyed.
UpdateClient::~UpdateClient() = default;

Result<UpdateClient> buildUpdateClient(const TlsTrust& trust) {
  static std::once_flag initialised;
  static bool available = false;
  // curl_global_init runs once per process, even with several threads building clients. A failure
  // is remembered and not retried.
  std::call_once(initialised,
                 [] { available = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  auto impl = std::make_unique<UpdateClient::Impl>();
  impl->easy.reset(available ? curl_easy_init() : nullptr);
  impl->extraRoots = trust.extraRootsPem;
  CURL* easy = impl->easy.get();
  if (easy == nullptr) {
    return fail(std::string(kSecureConnectionUnavailable));
  }
  // The chain stops at the first option that cannot be set, and then no client is built, so none
  // exists with certificate checks or the HTTPS limit missing. As redirects are off, a 3xx answer
  // reaches the handler as an ordinary status.
  bool ok =
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      // An empty proxy switches off the environment's proxy variables.
      curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(kConnectTimeout.count())) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &UpdateClient::Impl::onHeader) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, impl.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &UpdateClient::Impl::onBody) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl.get()) == CURLE_OK;
  if (ok && !impl->extraRoots.empty()) {
    ok = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addExtraRoots) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &impl->extraRoots) == CURLE_OK;
  }
  if (!ok) {
    return fail(std::string(kSecureConnectionUnavailable));
  }
  return UpdateClient(std::move(impl));
}

Transfer UpdateClient::get(const GetRequest& request, ResponseHandler& handler) {
  CURL* easy = impl_->easy.get();
  impl_->handler = &handler;
  impl_->headersDone = false;
  impl_->stopped = false;
  // curl's own "Accept: */*" goes too: the request carries only what the caller names.
  bool namesAccept = false;
  for (const std::string& header : request.headers) {
    namesAccept = namesAccept || header.starts_with("Accept:");
  }
  // For curl, a header name with nothing after the colon means that its default header is left
  // out.
  std::unique_ptr<curl_slist, ListFree> headers(
      namesAccept ? nullptr : curl_slist_append(nullptr, "Accept:"));
  for (const std::string& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown == nullptr) {
      return Transfer::NoResponse;
    }
    // Appending returns the head of the list, which for a non-empty list is the pointer already
    // owned. Without the release, reset would free the list it is about to keep.
    static_cast<void>(headers.release());
    headers.reset(grown);
  }
  if (curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) !=
          CURLE_OK) {
    return Transfer::NoResponse;
  }
  const CURLcode result = curl_easy_perform(easy);
  // curl does not copy the list, which is freed when this function returns, so the handle must not
  // keep pointing at it.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  // Tested before the result, because a stop by the handler also comes back from curl as an error
  // and would otherwise be reported as a failed transfer.
  if (impl_->stopped) {
    return Transfer::Stopped;
  }
  if (!impl_->headersDone) {
    if (result != CURLE_OK) {
      return Transfer::NoResponse;
    }
    // A response without a body: its headers still count.
    if (!impl_->finishHeaders()) {
      return Transfer::Stopped;
    }
    if (!impl_->headersDone) {
      return Transfer::NoResponse;
    }
  }
  // The handler has accepted the headers by now, so an error such as a timeout halfway means that
  // the pieces already delivered are incomplete.
  return result == CURLE_OK ? Transfer::Complete : Transfer::BodyFailed;
}

}  // namespace ravelin::updates
