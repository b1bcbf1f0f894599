#pragma once
// The platform's multi-select file-open dialog, offered to commands through
// AppHandle::chooseFiles and shown by the backend.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelin::framework {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

// The chosen paths in the dialog's order, or nothing when it was cancelled. A
// chosen file that has no local path is given as an empty path.
using FilesChosen = std::function<void(std::optional<std::vector<std::string>>)>;

}  // namespace ravelin::framework
