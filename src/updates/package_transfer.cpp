#include "updates/package_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>

namespace ravelin::updates {

using framework::fail;
using framework::Result;

namespace {
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} * 1024 * 1024;
}  // namespace

std::string progressJson(const UpdateProgress& progress) {
  nlohmann::ordered_json payload;
  payload["received"] = progress.received;
  payload["total"] = progress.total;
  return payload.dump();
}

DownloadFolder& DownloadFolder::operator=(DownloadFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void DownloadFolder::remove() {
  // An empty path marks a folder that was moved from, kept or never created; nothing is deleted
  // for it. The error code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }
}

PackageBodyStream::PackageBodyStream(int file, std::uint64_t size, ProgressClock& clock,
                                     const ProgressSink& progress)
    : file_(file), size_(size), clock_(clock), progress_(progress) {
  buffer_.reserve(kBodyBuffer);
}

Result<void> PackageBodyStream::piece(const char* data, std::size_t length) {
  if (length == 0) {
    return {};
  }
  if (length > size_ - total_) {
    return fail(std::string(kPackageOverSignedSize));
  }
  total_ += length;
  while (length > 0) {
    const std::size_t taken = std::min(length, kBodyBuffer - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + taken);
    data += taken;
    length -= taken;
    if (buffer_.size() == kBodyBuffer || total_ == size_) {
      if (auto written = writeBuffer(); !written) {
        return written;
      }
    }
  }
  return {};
}

Result<void> PackageBodyStream::writeBuffer() {
  const char* data = buffer_.data();
  std::size_t length = buffer_.size();
  while (length > 0) {
    const ssize_t n = write(file_, data, length);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return fail(std::string(kPackageNotStored));
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  written_ += buffer_.size();
  buffer_.clear();
  // Start the disk writes as the data comes, so the final flush has little
  // left to wait for.
  if (written_ - flushed_ >= kWritebackStep) {
    sync_file_range(file_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                    SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  if (written_ == size_ || clock_.intervalPassed()) {
    if (progress_) {
      progress_(UpdateProgress{written_, size_});
    }
    clock_.set();
  }
  return {};
}

Result<void> PackageBodyStream::finish() const {
  if (total_ != size_) {
    return fail(std::string(kPackageIncomplete));
  }
  return {};
}

PackageFlush::PackageFlush(int file) : file_(file), ok_(std::make_shared<std::atomic<bool>>()) {
  try {
    thread_ = std::thread([file, ok = ok_] { ok->store(fsync(file) == 0); });
  } catch (const std::system_error&) {
    // No thread to spare: the flush is waited for here.
    ok_->store(fsync(file) == 0);
  }
}

PackageFlush::PackageFlush(PackageFlush&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      ok_(std::move(other.ok_)),
      thread_(std::move(other.thread_)) {}

PackageFlush& PackageFlush::operator=(PackageFlush&& other) noexcept {
  if (this != &other) {
    finish();
    file_ = std::exchange(other.file_, -1);
    ok_ = std::move(other.ok_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

bool PackageFlush::finish() {
  if (thread_.joinable()) {
    thread_.join();
  }
  if (file_ >= 0) {
    ::close(file_);
    file_ = -1;
  }
  return ok_ && ok_->load();
}

namespace {

class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

class PackageResponse : public ResponseHandler {
 public:
  PackageResponse(const std::filesystem::path& updatesFolder, std::string_view fileName,
                  std::uint64_t size, ProgressClock& clock, const ProgressSink& progress)
      : updatesFolder_(updatesFolder),
        fileName_(fileName),
        size_(size),
        clock_(clock),
        progress_(progress) {}

  bool headers(long status, std::optional<std::uint64_t> contentLength) override {
    if (status != 200 || (contentLength && *contentLength != size_)) {
      failure = fail(std::string(kDownloadStatusOrLength));
      return false;
    }
    std::string pattern =
        (updatesFolder_ / (std::string(kDownloadFolderPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      failure = fail(std::string(kDownloadFolderNotCreated));
      return false;
    }
    received.folder = DownloadFolder(pattern);
    received.path = received.folder.path() / fileName_;
    file.reset(
        ::open(received.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) {
      failure = fail(std::string(kPackageNotCreated));
      return false;
    }
    stream.emplace(file.get(), size_, clock_, progress_);
    return true;
  }

  bool piece(const char* data, std::size_t length) override {
    auto written = stream->piece(data, length);
    if (!written) {
      failure = written.error();
      return false;
    }
    return true;
  }

  framework::Error failure;
  // Members are destroyed in reverse order: file closes before received deletes its folder.
  ReceivedPackage received;
  Descriptor file;
  std::optional<PackageBodyStream> stream;

 private:
  const std::filesystem::path& updatesFolder_;
  std::string_view fileName_;
  std::uint64_t size_;
  ProgressClock& clock_;
  const ProgressSink& progress_;
};

}  // namespace

Result<ReceivedPackage> streamPackageBody(const std::string& url, std::uint64_t size,
                                          std::string_view fileName,
                                          const std::filesystem::path& updatesFolder,
                                          ProgressClock& clock, const ProgressSink& progress,
                                          const TlsTrust& trust) {
  auto client = buildUpdateClient(trust);
  if (!client) {
    return client.error();
  }
  PackageResponse response(updatesFolder, fileName, size, clock, progress);
  switch (client->get(GetRequest{url, {}, kRequestTimeout}, response)) {
    case Transfer::NoResponse:
      return fail(std::string(kDownloadNotSent));
    case Transfer::Stopped:
      return response.failure;
    case Transfer::BodyFailed:
      return fail(std::string(kDownloadInterrupted));
    case Transfer::Complete:
      break;
  }
  if (!response.stream) {
    return fail(std::string(kDownloadNotSent));
  }
  if (auto complete = response.stream->finish(); !complete) {
    return complete.error();
  }
  response.received.flush = PackageFlush(response.file.release());
  return std::move(response.received);
}

}  // namespace ravelin::updates
