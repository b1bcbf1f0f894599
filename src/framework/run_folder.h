#pragma once
// The private folder of one confined run: created with a random name below a
// temporary folder, held by its descriptor (files are written and read only
// through it, so a folder renamed away or a link put in its place is never
// followed), locked while it lives, and removed with everything in it on every
// way out: when it is destroyed, when the program exits, and on SIGTERM,
// SIGINT, SIGHUP or SIGQUIT (the children are killed first). Folders of
// earlier runs whose program is gone (their lock is free) are removed by
// removeStaleRunFolders.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/confined_process.h"
#include "framework/result.h"

namespace ravelin::framework {

class RunFolder {
 public:
  // `prefix` followed by 6 random letters and digits, below `base`. Fails
  // (with an empty message) when no folder can be made.
  static Result<RunFolder> create(const std::filesystem::path& base, std::string_view prefix);

  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&&) = delete;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder();

  // The path it was created at.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // A new regular file in the folder with `content`.
  [[nodiscard]] bool writeNewFile(std::string_view name, std::string_view content) const;
  // A regular file of the folder, opened without following a link and
  // without waiting on a FIFO; invalid when there is none.
  [[nodiscard]] UniqueFd openRegularFile(std::string_view name) const;

 private:
  RunFolder(std::filesystem::path path, int slot) : path_(std::move(path)), slot_(slot) {}
  std::filesystem::path path_;
  int slot_ = -1;
};

// Removes the folders `prefix` + 6 letters and digits below `base` that
// belong to this user and to no running program. A younger folder than
// `minimumAge` may still be on its way to its lock and is kept.
void removeStaleRunFolders(const std::filesystem::path& base, std::string_view prefix,
                           std::chrono::seconds minimumAge = std::chrono::seconds(10));

}  // namespace ravelin::framework
