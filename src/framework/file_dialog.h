#pragma once
// The platform's multi-select file-open dialog, offered to commands.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace ravelin::framework {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

// The chosen paths in the dialog's order, or nothing when it was cancelled. A
// chosen file that has no local path is given as an empty path.
using FilesChosen = std::function<void(std::optional<std::vector<std::string>>)>;

// Shows the dialog without title, start folder or owner window, so the page
// stays usable and several dialogs may be open. Callable from any thread;
// returns at once. `done` runs on the main loop once the dialog is closed, and
// never when the application ended first.
void showOpenFilesDialog(const AppHandle& app, std::vector<FileFilter> filters, FilesChosen done);

}  // namespace ravelin::framework
