/*
 * Keeps the highest accepted sequence per stream on disk, so that an older offer can be recognised
 * after a restart. Reading a value and recording one both take the file lock, load and validate
 * the whole document, and let the lock go on return. Recording compares with the stored value
 * under that same lock, then writes a complete new file and renames it over the old one. An absent
 * file counts as an empty store, whereas a damaged one is an error and is not replaced, so damage
 * cannot reset a sequence to zero.
 */
#include "updates/sequence_store.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>

#include "framework/utf8.h"
#include "updates/contract.h"
#include "updates/strict_json.h"
#include "updates/tokens.h"

namespace ravelin::updates {
namespace {

using framework::fail;
using framework::Result;
using nlohmann::json;

framework::Error storeFailure() {
  return fail(std::string(kSequenceStoreFailure));
}

// An open descriptor, closed on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  bool close() {
    if (fd_ < 0) {
      return true;
    }
    const bool closed = ::close(fd_) == 0;
    // Forgotten even when close reports an error, because Linux has released the number by then;
    // closing it again in the destructor could hit a descriptor opened meanwhile.
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

std::optional<Document> readDocument(const json& value) {
  Document document;
  std::uint64_t v = 0;
  const json* streams = member(value, "streams");
  // Unknown keys are refused here and in each entry. The version is only read, and its value is
  // judged by readSequenceStore.
  if (!hasOnlyKeys(value, {"v", "streams"}) || !readUnsigned(value, "v", UINT32_MAX, v) ||
      streams == nullptr || !streams->is_array()) {
    return std::nullopt;
  }
  document.v = static_cast<std::uint32_t>(v);
  for (const json& item : *streams) {
    Entry entry;
    if (!hasOnlyKeys(item, {"stream", "sequence"}) || !readString(item, "stream", entry.stream) ||
        !readUnsigned(item, "sequence", UINT64_MAX, entry.sequence)) {
      return std::nullopt;
    }
    document.streams.push_back(std::move(entry));
  }
  return document;
}

bool fitsTheStore(const SequenceMap& streams) {
  if (streams.size() > kMaxSequenceStreams) {
    return false;
  }
  // Mirrors the reader's limits and adds the UTF-8 test, which must come before the document is
  // built: nlohmann's dump() throws on invalid UTF-8.
  for (const auto& [stream, sequence] : streams) {
    if (stream.size() > kMaxStreamKeyBytes || !framework::isValidUtf8(stream) ||
        sequence >= kSequenceLimit) {
      return false;
    }
  }
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // A write of zero bytes counts as failure, since repeating it could loop without end.
    if (written <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// ".tmp" and 6 letters and digits, drawn without bias.
std::optional<std::string> temporaryName() {
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".tmp";
  while (name.size() < 10) {
    std::array<unsigned char, 16> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
      return std::nullopt;
    }
    for (unsigned char byte : random) {
      // With 62 characters, only bytes below 248 are used, so each character has exactly four byte
      // values: 0, 62, 124 and 186 all give "A". Taking 248 to 255 as well would favour the first
      // eight characters.
      if (byte < 4 * kCharacters.size() && name.size() < 10) {
        name += kCharacters[byte % kCharacters.size()];
      }
    }
  }
  return name;
}

// Writes `bytes` to a new temporary file in `folder`, flushed to the disk,
// and moves it onto `target` in one step; on failure the temporary file goes.
bool replaceAtomically(const std::filesystem::path& folder, const std::filesystem::path& target,
                       std::string_view bytes) {
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::optional<std::string> name = temporaryName();
    if (!name) {
      return false;
    }
    temporary = folder / *name;
    // O_EXCL makes sure the file is new, so a name already in use leads to another draw while
    // other errors end the attempt at once. Being in the target's folder keeps the rename within
    // one directory.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) {
    return false;
  }
  Descriptor file(fd);
  // The order matters: the content is flushed and closed without error before the rename makes it
  // visible. Renaming first could leave an incomplete file under the real name after a power loss.
  const bool written = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0 && file.close() &&
                       ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return directory.valid() && ::fsync(directory.get()) == 0;
}

}  // namespace

std::string updateStreamKey() {
  return std::string(kProductId) + "/" + std::string(kChannel) + "/" + std::string(kPlatform) +
         "/" + std::string(kArchitecture);
}

SequenceStoreLock::~SequenceStoreLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

Result<SequenceStoreLock> lockSequenceStore(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return storeFailure();
  }
  const std::filesystem::path path = folder / kSequenceLockFile;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return storeFailure();
  }
  // Owned before the lock is tried, so the descriptor is closed on the failure path too.
  SequenceStoreLock lock(fd);
  // A lock of the open file description: a second open, even in this
  // process, conflicts with it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return storeFailure();
  }
  return lock;
}

Result<SequenceMap> readSequenceStore(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kSequenceStoreFile;
  // Non-blocking, so that a pipe in the file's place cannot hold the open.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    if (errno == ENOENT) {
      return SequenceMap{};
    }
    return storeFailure();
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return storeFailure();
  }
  // Room for one byte beyond the limit: 32768 bytes pass, while reading 32769 proves the file too
  // large without loading the rest.
  std::string bytes(kMaxSequenceStoreBytes + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + total, bytes.size() - total);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return storeFailure();
    }
    if (got == 0) {
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  if (total > kMaxSequenceStoreBytes) {
    return storeFailure();
  }
  bytes.resize(total);

  std::optional<json> value = readStrictJson(bytes);
  std::optional<Document> document = value ? readDocument(*value) : std::nullopt;
  if (!document || document->v != 1 || document->streams.size() > kMaxSequenceStreams) {
    return storeFailure();
  }
  SequenceMap streams;
  // A repeated stream is refused rather than merged, because either choice could hide the higher
  // sequence.
  for (Entry& entry : document->streams) {
    if (entry.sequence >= kSequenceLimit || entry.stream.size() > kMaxStreamKeyBytes ||
        streams.contains(entry.stream)) {
      return storeFailure();
    }
    streams.emplace(std::move(entry.stream), entry.sequence);
  }
  return streams;
}

Result<std::uint64_t> storedSequence(const std::filesystem::path& folder, std::string_view stream) {
  // The lock is not re-entrant: calling this or recordSequence while already holding a
  // SequenceStoreLock on the same folder fails.
  Result<SequenceStoreLock> lock = lockSequenceStore(folder);
  if (!lock) {
    return storeFailure();
  }
  Result<SequenceMap> streams = readSequenceStore(folder);
  if (!streams) {
    return storeFailure();
  }
  const auto found = streams->find(std::string(stream));
  return found == streams->end() ? std::uint64_t{0} : found->second;
}

Result<void> recordSequence(const std::filesystem::path& folder, std::string_view stream,
                            std::uint64_t sequence) {
  Result<SequenceStoreLock> lock = lockSequenceStore(folder);
  if (!lock) {
    return storeFailure();
  }
  Result<SequenceMap> streams = readSequenceStore(folder);
  if (!streams) {
    return storeFailure();
  }
  const auto found = streams->find(std::string(stream));
  const std::uint64_t stored = found == streams->end() ? 0 : found->second;
  // An equal sequence is accepted, so the same offer can be fetched repeatedly: with 7 stored, 7
  // passes and 6 is refused.
  if (sequence >= kSequenceLimit || sequence < stored) {
    return fail(std::string(kRollbackRefused));
  }
  (*streams)[std::string(stream)] = sequence;
  // What the reader would refuse is never written: one such write would make
  // every later read fail.
  if (!fitsTheStore(*streams)) {
    return storeFailure();
  }
  const std::string bytes = writtenSequenceDocument(*streams);
  if (bytes.size() > kMaxSequenceStoreBytes ||
      !replaceAtomically(folder, folder / kSequenceStoreFile, bytes)) {
    return storeFailure();
  }
  return {};
}

// The map's order gives the sorting, and an empty map gives {"v":1,"streams":[]}. Stream names go
// through the JSON library for quoting and escaping; sequences are plain digits.
std::string writtenSequenceDocument(const SequenceMap& streams) {
  std::string out = R"({"v":1,"streams":[)";
  bool first = true;
  for (const auto& [stream, sequence] : streams) {
    if (!first) {
      out += ',';
    }
    first = false;
    out +=
        R"({"stream":)" + json(stream).dump() + R"(,"sequence":)" + std::to_string(sequence) + "}";
  }
  return out + "]}";
}

}  // namespace ravelin::updates
