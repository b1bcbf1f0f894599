/*
 * Reads the label file of a scenario set with a bounded read and returns its text once it passes
 * the checks, otherwise the caller's fallback. A file that cannot be opened and one with bad
 * content end the same way, so callers have no error to handle.
 */
#include "validation/ruleset_label.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "framework/utf8.h"

namespace ravelin {
namespace {

// At most one byte past the bound, so that a longer file is told apart.
std::string readBounded(int fd) {
  std::string bytes;
  std::array<char, kMaxRulesetLabelBytes + 2> buffer{};
  while (bytes.size() <= kMaxRulesetLabelBytes + 1) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

std::string installedRulesetLabel(const std::filesystem::path& setFolder,
                                  std::string_view fallback) {
  const std::filesystem::path path = setFolder / kRulesetLabelFile;
  // No link followed, and a FIFO is never waited for.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return std::string(fallback);
  }
  struct stat info {};
  std::string label;
  // Checked on the open descriptor, so the file judged is the file read.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    label = readBounded(fd);
  }
  close(fd);
  // One line end is dropped: a 256-byte label plus its newline passes, while a second newline or a
  // carriage return counts as a control character.
  if (label.ends_with('\n')) {
    label.pop_back();
  }
  const bool readable =
      !label.empty() && label.size() <= kMaxRulesetLabelBytes && framework::isValidUtf8(label) &&
      std::none_of(label.begin(), label.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
  return readable ? label : std::string(fallback);
}

}  // namespace ravelin
