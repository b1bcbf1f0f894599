#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "main/pending.h"

namespace ravelin {

// One loaded file as it crosses to the page.
struct PickedFile {
  std::string name;  // last component of the resolved path, valid UTF-8
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::size_t kBatchFiles = 50;
inline constexpr std::uint64_t kFileBytes = 26'214'400;
inline constexpr std::uint64_t kBatchBytes = 157'286'400;

namespace intake_text {
inline constexpr std::string_view kTooManyFiles = "Maximal 50 Dateien pro Import.";
inline constexpr std::string_view kUnreachable = "Datei ist nicht erreichbar.";
inline constexpr std::string_view kWrongType = "Nur XML- und PDF-Dateien dürfen geöffnet werden.";
inline constexpr std::string_view kNoMetadata = "Datei konnte nicht geprüft werden.";
inline constexpr std::string_view kNotRegularOrTooLarge =
    "Keine reguläre Datei oder Dateilimit von 25 MiB überschritten.";
inline constexpr std::string_view kNotReadable = "Datei nicht lesbar.";
inline constexpr std::string_view kReadError = "Lesefehler.";
inline constexpr std::string_view kMemoryLimit = "Speicherlimit überschritten.";
inline constexpr std::string_view kPendingLocked = "Dateizugriff gesperrt.";
}  // namespace intake_text

// Either the loaded files or the German text of the first failure.
using LoadResult = framework::Result<std::vector<PickedFile>>;

// Resolves, checks and reads every path; the first failure ends the batch and
// nothing read so far is returned.
LoadResult loadFiles(const std::vector<std::string>& paths);

// The setup step's work: the launch arguments after the program path, at most
// 50 and unfiltered, replace whatever is pending. Returns false when the lock
// is broken.
bool queueLaunchPaths(Pending& pending, const std::vector<std::string>& argv);

// The hand-over's work on the list: arguments after the program path that do
// not begin with "-", relative ones joined to `workingDirectory`, appended
// while there is room. Returns how many were added.
std::size_t queueSecondLaunchPaths(Pending& pending, const std::vector<std::string>& argv,
                                   const std::string& workingDirectory);

// What the hand-over needs of the running application. Failures of both
// requests are the implementation's to swallow.
class HandOverTarget {
 public:
  virtual ~HandOverTarget() = default;
  virtual void emitEvent(std::string_view event, std::string_view payloadJson) = 0;
  // Restore, then focus the window "main" if it exists; never shows a hidden
  // one.
  virtual void restoreAndFocusMainWindow() = 0;
};

// The single-instance callback: queue, then tell the page and come to the
// front, whether or not anything was added.
void receiveSecondLaunch(Pending& pending, HandOverTarget& target,
                         const std::vector<std::string>& argv, const std::string& workingDirectory);

// take_pending's first half: empties the list and gives what was taken. A
// broken lock rejects and leaves the list alone.
framework::Result<std::vector<std::string>> takePendingPaths(Pending& pending);

// take_pending: empties the list, then loads what was taken.
LoadResult takePending(Pending& pending);

}  // namespace ravelin
