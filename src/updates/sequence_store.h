#pragma once
// The anti-rollback store: per update stream, the highest sequence of an
// accepted update offer, in "sequences.json" of the updates folder, guarded
// by the lock file "sequence.lock" and rewritten by atomic replacement.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace ravelin::updates {

inline constexpr std::string_view kSequenceLockFile = "sequence.lock";
inline constexpr std::string_view kSequenceStoreFile = "sequences.json";
inline constexpr std::size_t kMaxSequenceStoreBytes = 32768;
inline constexpr std::size_t kMaxSequenceStreams = 32;
inline constexpr std::size_t kMaxStreamKeyBytes = 160;

inline constexpr std::string_view kSequenceStoreFailure =
    "Der gespeicherte Update-Prüfstand konnte nicht sicher gelesen oder geschrieben werden.";
inline constexpr std::string_view kRollbackRefused = "Veraltete Update-Sequenz wurde abgelehnt.";

// The one stream of this program, built from the built-in constants:
// "ravelin/stable/windows/x64".
std::string updateStreamKey();

// The file's content: `v` is 1, at most 32 entries, no stream twice.
struct Entry {
  std::string stream;
  std::uint64_t sequence = 0;
};
struct Document {
  std::uint32_t v = 1;
  std::vector<Entry> streams;
};

using SequenceMap = std::map<std::string, std::uint64_t>;

// The held lock; closing it (destruction) releases it. The lock conflicts
// with every other holder, in this process or another, and is never waited for.
class SequenceStoreLock {
 public:
  explicit SequenceStoreLock(int descriptor) : descriptor_(descriptor) {}
  SequenceStoreLock(SequenceStoreLock&& other) noexcept : descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
  }
  SequenceStoreLock& operator=(SequenceStoreLock&&) = delete;
  SequenceStoreLock(const SequenceStoreLock&) = delete;
  SequenceStoreLock& operator=(const SequenceStoreLock&) = delete;
  ~SequenceStoreLock();

 private:
  int descriptor_;
};

// Creates the folder when missing, then takes the lock; kSequenceStoreFailure
// at once when another holds it.
framework::Result<SequenceStoreLock> lockSequenceStore(const std::filesystem::path& folder);

// The stored map (empty when the file is absent); kSequenceStoreFailure for
// a file that cannot be read or is not a valid `Document`. The caller holds the lock.
framework::Result<SequenceMap> readSequenceStore(const std::filesystem::path& folder);

// The stream's sequence, 0 when absent.
framework::Result<std::uint64_t> storedSequence(const std::filesystem::path& folder,
                                                std::string_view stream);

// Raises the stream's sequence to `sequence`; kRollbackRefused for a lower
// one or one of 2^53 and more (the file stays untouched), kSequenceStoreFailure
// for any lock, file or limit problem (the previous file stays as it was).
framework::Result<void> recordSequence(const std::filesystem::path& folder, std::string_view stream,
                                       std::uint64_t sequence);

// The written form: compact JSON, entries sorted by stream, no final line feed.
std::string writtenSequenceDocument(const SequenceMap& streams);

}  // namespace ravelin::updates
