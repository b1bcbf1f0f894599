#include "main/picked_file_json.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

namespace ravelin {
namespace {

// "0," … "255," padded to four characters, so every byte is one fixed-size copy.
struct ByteTexts {
  std::array<std::array<char, 4>, 256> text{};
  std::array<std::uint8_t, 256> length{};
  constexpr ByteTexts() {
    for (unsigned value = 0; value < 256; ++value) {
      std::array<char, 4>& t = text[value];
      std::uint8_t n = 0;
      if (value >= 100) {
        t[n++] = static_cast<char>('0' + value / 100);
      }
      if (value >= 10) {
        t[n++] = static_cast<char>('0' + value / 10 % 10);
      }
      t[n++] = static_cast<char>('0' + value % 10);
      t[n++] = ',';
      length[value] = n;
    }
  }
};
constexpr ByteTexts kByteTexts;
constexpr std::size_t kMaxByteText = 4;

constexpr std::string_view kNameKey = "{\"name\":";
constexpr std::string_view kBytesKey = ",\"bytes\":[";

// Non-ASCII escaped: an all-ASCII text can stay one byte per character in the
// webview's string, however large it is.
std::string nameJson(const std::string& name) {
  return nlohmann::json(name).dump(-1, ' ', true);
}

// Maps the pages of [begin, begin + size) in one call instead of one fault per
// page, which is most of the cost of a text of several hundred MiB. Only a
// hint: where the kernel lacks it, the pages fault in as they are written.
void prefault(const char* begin, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (address + page - 1) / page * page;
  const std::uintptr_t last = (address + size) / page * page;
  if (last > first) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address came from a pointer
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
}

}  // namespace

PickedFilesJsonReader::PickedFilesJsonReader(std::vector<PickedFile>&& files)
    : files_(std::move(files)) {
  sizeBound_ = 2 + files_.size();
  for (const PickedFile& file : files_) {
    sizeBound_ += kNameKey.size() + nameJson(file.name).size() + kBytesKey.size() + 2 +
                  kMaxByteText * file.bytes.size();
  }
  beginPiece();
}

// The text before file `file_`'s numbers: the opening bracket or the end of
// the previous file, then the file's head; after the last file the closing
// bracket.
void PickedFilesJsonReader::beginPiece() {
  piece_.assign(1, file_ == 0 ? '[' : '}');
  pieceDone_ = 0;
  if (file_ == files_.size()) {
    piece_ += ']';
    finished_ = true;
    return;
  }
  if (file_ > 0) {
    piece_ += ',';
  }
  piece_ += kNameKey;
  piece_ += nameJson(files_[file_].name);
  piece_ += kBytesKey;
  if (files_[file_].bytes.empty()) {
    piece_ += ']';
  }
}

std::size_t PickedFilesJsonReader::read(char* out, std::size_t capacity) {
  std::size_t used = 0;
  while (true) {
    if (!inNumbers_) {
      const std::size_t n = std::min(piece_.size() - pieceDone_, capacity - used);
      std::memcpy(out + used, piece_.data() + pieceDone_, n);
      used += n;
      pieceDone_ += n;
      if (pieceDone_ < piece_.size() || finished_) {
        return used;
      }
      inNumbers_ = true;
      byte_ = 0;
    }
    const std::vector<std::uint8_t>& bytes = files_[file_].bytes;
    // As many numbers as surely fit. Four characters are copied for every
    // byte; what lies beyond the number is left behind as unused room.
    const std::size_t count = std::min(bytes.size() - byte_, (capacity - used) / kMaxByteText);
    const std::uint8_t* next = bytes.data() + byte_;
    for (const std::uint8_t* const stop = next + count; next != stop; ++next) {
      std::memcpy(out + used, kByteTexts.text[*next].data(), kMaxByteText);
      used += kByteTexts.length[*next];
    }
    byte_ += count;
    if (byte_ < bytes.size()) {
      return used;
    }
    if (!bytes.empty()) {
      out[used - 1] = ']';  // the last number's comma
    }
    // Released at once, and handed back to the system (glibc keeps freed
    // heap memory otherwise), so the whole batch never sits beside the text.
    std::vector<std::uint8_t>().swap(files_[file_].bytes);
    ::malloc_trim(0);
    inNumbers_ = false;
    ++file_;
    beginPiece();
  }
}

std::string pickedFilesJson(std::vector<PickedFile>&& files) {
  PickedFilesJsonReader reader(std::move(files));
  // Reserved, not filled: only the pages the text grows into are ever touched,
  // so a bound of four characters per byte costs no memory beyond the text.
  std::string json;
  json.reserve(reader.sizeBound());
  constexpr std::size_t kChunk = std::size_t{64} * 1024;
  const auto chunk = std::make_unique<std::array<char, kChunk>>();
  constexpr std::size_t kPrefaultStep = std::size_t{16} << 20;
  std::size_t prefaulted = 0;
  while (const std::size_t n = reader.read(chunk->data(), chunk->size())) {
    if (json.size() + n > prefaulted) {
      const std::size_t end = std::min(json.capacity(), prefaulted + kPrefaultStep);
      prefault(json.data() + prefaulted, end - prefaulted);
      prefaulted = end;
    }
    json.append(chunk->data(), n);
  }
  return json;
}

}  // namespace ravelin
