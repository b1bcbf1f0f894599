/*
 * Unwraps a Debian package twice with libarchive: first the outer ar archive, read from the held
 * descriptor, then the control tar inside it, read from memory. readDebControl takes the members
 * strictly in order, hands the control archive's bytes to controlFile and the text found there to
 * parseControl; checkDebControl then compares the three fields. The helpers answer a defect with
 * an empty optional, which readDebControl turns into the one differs() error, so a caller cannot
 * tell a damaged archive from a wrong field. An error from ensureUnchanged is passed on as it is.
 */
#include "updates/deb.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "updates/contract.h"

namespace ravelin::updates {

using framework::fail;
using framework::Result;

namespace {

constexpr std::size_t kPieceSize = 65536;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// Reads the package through the held descriptor at its own offset, so the
// descriptor's position is nobody's concern.
struct DescriptorSource {
  int fd = -1;
  std::uint64_t offset = 0;
  std::vector<unsigned char> piece = std::vector<unsigned char>(kPieceSize);

  // libarchive's read callback: it returns the number of bytes placed behind `buffer`, 0 at the
  // end of the file and -1 on an error. The bytes stay in `piece`, so the source must outlive the
  // archive that reads from it.
  static la_ssize_t read(archive* /*a*/, void* self, const void** buffer) {
    auto* source = static_cast<DescriptorSource*>(self);
    for (;;) {
      const ssize_t n = pread(source->fd, source->piece.data(), source->piece.size(),
                              static_cast<off_t>(source->offset));
      // A signal that interrupts the read is no damage to the package, so the same offset is tried
      // again.
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        return -1;
      }
      source->offset += static_cast<std::uint64_t>(n);
      *buffer = source->piece.data();
      return n;
    }
  }
};

framework::Error differs() {
  return fail(std::string(kDebControlDiffers));
}

// The entry's data, or nothing when it is longer than `limit` or unreadable.
std::optional<std::string> entryData(archive* a, std::size_t limit) {
  std::string data;
  std::vector<char> piece(kPieceSize);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, piece.data(), piece.size());
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      return data;
    }
    // Subtracting keeps the comparison free of overflow, as data never grows past limit. With
    // limit 16 and 10 bytes held, a piece of 6 still fits and one of 7 ends the read.
    if (static_cast<std::size_t>(n) > limit - data.size()) {
      return std::nullopt;
    }
    data.append(piece.data(), static_cast<std::size_t>(n));
  }
}

// Moves on to the next member and gives its name twice: `name` views libarchive's own string,
// which holds only until the next header is read, while the returned string is a copy. On failure
// `name` keeps its old value.
std::optional<std::string> nextEntryNamed(archive* a, std::string_view& name) {
  archive_entry* entry = nullptr;
  if (archive_read_next_header(a, &entry) != ARCHIVE_OK) {
    return std::nullopt;
  }
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr) {
    return std::nullopt;
  }
  name = path;
  return std::string(path);
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

bool sameFieldName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 127 may have,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The first paragraph's Package, Version and Architecture; a field given
// twice, or missing, makes it no control file.
std::optional<DebControl> parseControl(std::string_view text) {
  DebControl control;
  bool seen[3] = {false, false, false};
  std::size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline ends at the text's size: for the 16 characters "Package:
    // ravelin", end is 16 and start becomes 17, which ends the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (trimmed(line).empty()) {
      break;  // end of the paragraph
    }
    if (line.front() == ' ' || line.front() == '\t') {
      continue;  // continuation of a multi-line field
    }
    // Only the first colon separates name and value, so "Version: 1:2.0" gives the value "1:2.0".
    // A line with no colon, or with nothing before it, rejects the whole text.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return std::nullopt;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string value = trimmed(line.substr(colon + 1));
    static constexpr std::string_view kNames[3] = {"Package", "Version", "Architecture"};
    std::string* targets[3] = {&control.package, &control.version, &control.architecture};
    for (std::size_t i = 0; i < 3; ++i) {
      if (sameFieldName(name, kNames[i])) {
        if (seen[i]) {
          return std::nullopt;
        }
        seen[i] = true;
        *targets[i] = value;
      }
    }
  }
  // Presence is tracked apart from the values, so a field with an empty value counts as given here
  // and is left to the comparison in checkDebControl.
  if (!seen[0] || !seen[1] || !seen[2]) {
    return std::nullopt;
  }
  return control;
}

// The control file inside the control archive's bytes.
std::optional<std::string> controlFile(const std::string& controlArchive) {
  Archive inner(archive_read_new());
  if (!inner || archive_read_support_format_tar(inner.get()) != ARCHIVE_OK ||
      archive_read_support_filter_gzip(inner.get()) != ARCHIVE_OK ||
      archive_read_support_filter_xz(inner.get()) != ARCHIVE_OK ||
      archive_read_support_filter_zstd(inner.get()) != ARCHIVE_OK ||
      archive_read_open_memory(inner.get(), controlArchive.data(), controlArchive.size()) !=
          ARCHIVE_OK) {
    return std::nullopt;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    // The end of the archive also lands here, so a tar without a control entry gives nothing.
    if (archive_read_next_header(inner.get(), &entry) != ARCHIVE_OK) {
      return std::nullopt;
    }
    const char* path = archive_entry_pathname(entry);
    const std::string_view name = path == nullptr ? std::string_view() : path;
    // tar members may be stored with or without the leading "./". An entry of that name that is no
    // regular file is passed over and the search goes on.
    if ((name == "./control" || name == "control") && archive_entry_filetype(entry) == AE_IFREG) {
      // The limit counts unpacked bytes, so a small compressed archive cannot expand into a large
      // string.
      return entryData(inner.get(), kDebControlFileLimit);
    }
  }
}

}  // namespace

Result<DebControl> readDebControl(const PackageFile& package) {
  if (auto same = package.ensureUnchanged(); !same) {
    return same.error();
  }
  // Declared before `outer`, so it is destroyed after the archive that holds a pointer to it. No
  // close callback is registered, which leaves the descriptor open for its owner.
  DescriptorSource source;
  source.fd = package.descriptor();
  Archive outer(archive_read_new());
  if (!outer || archive_read_support_format_ar(outer.get()) != ARCHIVE_OK ||
      archive_read_open(outer.get(), &source, nullptr, &DescriptorSource::read, nullptr) !=
          ARCHIVE_OK) {
    return differs();
  }
  // dpkg's order: "debian-binary" (format 2.x), then the control archive.
  std::string_view name;
  if (!nextEntryNamed(outer.get(), name) || name != "debian-binary") {
    return differs();
  }
  // 16 bytes leave room for a format line such as "2.0\n", which takes 4; a longer member is
  // refused.
  const std::optional<std::string> format = entryData(outer.get(), 16);
  if (!format || !format->starts_with("2.") || !format->ends_with("\n")) {
    return differs();
  }
  const std::optional<std::string> controlName = nextEntryNamed(outer.get(), name);
  if (!controlName || !(*controlName == "control.tar" || *controlName == "control.tar.gz" ||
                        *controlName == "control.tar.xz" || *controlName == "control.tar.zst")) {
    return differs();
  }
  const std::optional<std::string> controlArchive = entryData(outer.get(), kDebControlArchiveLimit);
  if (!controlArchive) {
    return differs();
  }
  const std::optional<std::string> text = controlFile(*controlArchive);
  if (!text) {
    return differs();
  }
  std::optional<DebControl> control = parseControl(*text);
  if (!control) {
    return differs();
  }
  return std::move(*control);
}

Result<void> checkDebControl(const PackageFile& package, std::string_view version) {
  auto control = readDebControl(package);
  if (!control) {
    return control.error();
  }
  // The version is compared as text, not by rank: "1.2.0" and "1.2.0-1" differ.
  if (control->package != kDebPackageName || control->version != version ||
      control->architecture != kArchitecture) {
    return differs();
  }
  return {};
}

}  // namespace ravelin::updates
