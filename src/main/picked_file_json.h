#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "main/host_file_intake.h"

namespace ravelin {

// The compact JSON text of a PickedFile list, [{"name":…,"bytes":[60,97,47,62]},…],
// produced piece by piece straight from the bytes, without a JSON tree (one
// tree node per byte would need gigabytes for a full batch). Each file's bytes
// are released as soon as its numbers are written.
class PickedFilesJsonReader {
 public:
  explicit PickedFilesJsonReader(std::vector<PickedFile>&& files);

  // An upper bound of the whole text's length.
  [[nodiscard]] std::size_t sizeBound() const { return sizeBound_; }
  // Writes the next piece of the text into `out` (capacity at least 4) and
  // returns its length; 0 once the text is complete.
  std::size_t read(char* out, std::size_t capacity);

 private:
  void beginPiece();

  std::vector<PickedFile> files_;
  std::size_t sizeBound_ = 0;
  std::size_t file_ = 0;  // file whose header, numbers or end is next
  std::size_t byte_ = 0;  // next byte of that file
  std::string piece_;     // structural text being written
  std::size_t pieceDone_ = 0;
  bool inNumbers_ = false;
  bool finished_ = false;
};

// The whole text at once, in a string that grows only as far as the text.
std::string pickedFilesJson(std::vector<PickedFile>&& files);

}  // namespace ravelin
