#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "main/pending.h"

namespace ravelin {

// A file that passed every check, held open: what the page gets is read from
// this descriptor, never from the path again.
struct CheckedFile {
  CheckedFile(int descriptor, const struct stat& checked, std::string fileName);
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;
  ~CheckedFile();

  int fd;
  std::uint64_t size;
  dev_t device;
  ino_t inode;
  struct timespec modified;
  std::string name;  // last component of the resolved path, valid UTF-8

  // Whether the file on disk still is what was checked: same size and time of
  // last change. A file changed in place is not served as the checked one.
  [[nodiscard]] bool unchanged() const;
};

// One file of a hand-over: checked and open, or refused with its German reason.
struct FileOutcome {
  std::string name;
  std::shared_ptr<CheckedFile> file;
  std::string error;
};

inline constexpr std::size_t kBatchFiles = 50;
inline constexpr std::uint64_t kFileBytes = 26'214'400;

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
inline constexpr std::string_view kNotALocalFile =
    "Nur Dateien dieses Rechners können geöffnet werden.";
}  // namespace intake_text

// Resolves and checks one path and opens it for reading, or says why not.
FileOutcome checkFile(const std::string& path);

// Every path gets its outcome, in order: the first 50 are checked, the rest
// refused as too many. No file fails another.
std::vector<FileOutcome> checkFiles(const std::vector<std::string>& paths);

// The name of a path that could not be resolved: its last component as given.
std::string nameOfPath(std::string_view path);

// The setup step's work: the launch arguments after the program path,
// unfiltered, as the first hand-over. Returns false when the lock is broken.
bool queueLaunchPaths(Pending& pending, const std::vector<std::string>& argv);

// The hand-over's work on the list: arguments after the program path that do
// not begin with "-", relative ones joined to `workingDirectory`, as one
// hand-over of their own. Nothing is added when all of them would not fit.
enum class Queued { Added, Full, Broken };
Queued queueSecondLaunchPaths(Pending& pending, const std::vector<std::string>& argv,
                              const std::string& workingDirectory);

// Tells the page that a launch could not be taken (once while the list stays
// full).
void noteRefusedLaunch(Pending& pending);

// A hand-over of items as they are (a drop, a session brought back).
Queued queueHand(Pending& pending, Hand hand, bool first = false);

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

namespace intake_text {
inline constexpr std::string_view kLaunchRefused =
    "Zu viele Dateien warten bereits auf das Öffnen; die Dateien dieses Aufrufs wurden nicht "
    "übernommen.";
}  // namespace intake_text

// The single-instance callback: queue, then tell the page and come to the
// front, whether or not anything was added. Returns the launch's exit code:
// 0 only when its files were taken.
int receiveSecondLaunch(Pending& pending, HandOverTarget& target,
                        const std::vector<std::string>& argv, const std::string& workingDirectory);

// take_pending's first half: takes whole hand-overs from the front, as many
// as fit into 50 files together (at least one). A broken lock rejects and
// leaves the list alone.
framework::Result<std::vector<Hand>> takePendingHands(Pending& pending);

// The outcomes of taken hand-overs, each checked on its own.
std::vector<FileOutcome> checkHands(std::vector<Hand> hands);

}  // namespace ravelin
