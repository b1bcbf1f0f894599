#pragma once
// Receiving a package: status and declared length checked before anything
// is created, then a folder of its own and the file in it, the body streamed
// through one buffer and bounded by the signed size, progress thinned to one
// event per interval plus the last, and the file flushed to disk while the
// caller checks it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/result.h"
#include "updates/update_client.h"

namespace ravelin::updates {

inline constexpr std::string_view kDownloadNotSent = "Update konnte nicht heruntergeladen werden.";
inline constexpr std::string_view kDownloadStatusOrLength =
    "Update-Download oder Paketgröße ist ungültig.";
inline constexpr std::string_view kDownloadFolderNotCreated =
    "Updateverzeichnis konnte nicht erstellt werden.";
inline constexpr std::string_view kPackageNotCreated = "Updatepaket konnte nicht angelegt werden.";
inline constexpr std::string_view kDownloadInterrupted = "Update-Download wurde unterbrochen.";
inline constexpr std::string_view kPackageOverSignedSize =
    "Updatepaket überschreitet die signierte Größe.";
inline constexpr std::string_view kPackageNotStored = "Update konnte nicht gespeichert werden.";
inline constexpr std::string_view kPackageIncomplete = "Updatepaket ist unvollständig.";
inline constexpr std::string_view kPackageNotFlushed = "Updatepaket konnte nicht gesichert werden.";

inline constexpr std::string_view kProgressEvent = "app-update-progress";
inline constexpr std::chrono::milliseconds kProgressInterval{250};
inline constexpr std::string_view kDownloadFolderPrefix = "download-";

// Payload of "app-update-progress".
struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};
// {"received":…,"total":…}
std::string progressJson(const UpdateProgress& progress);

// Set when the prepare task starts, and after every event.
class ProgressClock {
 public:
  ProgressClock() : last_(std::chrono::steady_clock::now()) {}
  void set() { last_ = std::chrono::steady_clock::now(); }
  [[nodiscard]] bool intervalPassed() const {
    return std::chrono::steady_clock::now() - last_ > kProgressInterval;
  }

 private:
  std::chrono::steady_clock::time_point last_;
};

// Delivers one progress event to the front end; a failure there is ignored.
using ProgressSink = std::function<void(const UpdateProgress&)>;

// "download-" and 6 random characters; removed with its content unless kept.
class DownloadFolder {
 public:
  DownloadFolder() = default;
  explicit DownloadFolder(std::filesystem::path path) : path_(std::move(path)) {}
  DownloadFolder(DownloadFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  DownloadFolder& operator=(DownloadFolder&& other) noexcept;
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  ~DownloadFolder() { remove(); }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  void remove();
  // The installer runs from it: it stays on disk for good.
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// The body as it arrives: each piece counted against the signed size before
// it is taken, gathered in one buffer of kBodyBuffer bytes and written
// whenever the buffer is full and when the last byte has arrived. The
// connection hands over one TLS record (16 KiB) at a time; a quarter of the
// write calls leaves more of the time to the transfer.
inline constexpr std::size_t kBodyBuffer = 65536;

class PackageBodyStream {
 public:
  PackageBodyStream(int file, std::uint64_t size, ProgressClock& clock,
                    const ProgressSink& progress);
  framework::Result<void> piece(const char* data, std::size_t length);
  // At the end of the body.
  [[nodiscard]] framework::Result<void> finish() const;

 private:
  framework::Result<void> writeBuffer();

  int file_;
  std::uint64_t size_;
  std::uint64_t total_ = 0;    // taken from the connection
  std::uint64_t written_ = 0;  // in the file
  std::uint64_t flushed_ = 0;  // handed to the disk's writeback so far
  std::vector<char> buffer_;
  ProgressClock& clock_;
  const ProgressSink& progress_;
};

// fsync of the written package on a thread of its own, so that the checks of
// the file (which read what the page cache holds) need not wait for the disk.
// Owns the descriptor; joined before it is closed.
class PackageFlush {
 public:
  PackageFlush() = default;
  explicit PackageFlush(int file);
  PackageFlush(PackageFlush&& other) noexcept;
  PackageFlush& operator=(PackageFlush&& other) noexcept;
  PackageFlush(const PackageFlush&) = delete;
  PackageFlush& operator=(const PackageFlush&) = delete;
  ~PackageFlush() { finish(); }

  // Waits for the flush; false when it failed. Closes the file.
  bool finish();

 private:
  int file_ = -1;
  std::shared_ptr<std::atomic<bool>> ok_;
  std::thread thread_;
};

struct ReceivedPackage {
  DownloadFolder folder;
  std::filesystem::path path;
  // The file, complete and being flushed; finish() tells whether it reached
  // the disk. Declared after the folder, so it ends first.
  PackageFlush flush;
};

// GET `url` with no header of our own into updatesFolder/download-XXXXXX/fileName.
framework::Result<ReceivedPackage> streamPackageBody(const std::string& url, std::uint64_t size,
                                                     std::string_view fileName,
                                                     const std::filesystem::path& updatesFolder,
                                                     ProgressClock& clock,
                                                     const ProgressSink& progress,
                                                     const TlsTrust& trust);

}  // namespace ravelin::updates
