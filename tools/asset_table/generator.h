#pragma once
// Build-time generator of the embedded front-end table: every regular file
// below a folder, keyed by its URL path, identical contents stored once and
// brotli-compressed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace ravelin::tools {

struct CollectedFile {
  std::string path;  // "/" + path relative to the folder, "/" separated
  std::uint32_t content;
};

struct CollectedTable {
  std::vector<CollectedFile> files;   // sorted by path
  std::vector<std::string> contents;  // distinct file contents, uncompressed
};

framework::Result<CollectedTable> collectFolder(const std::filesystem::path& root);

std::string brotliCompress(std::string_view data);

// Writes the C++ source (defining `ravelin::<function>()`, which returns the
// table) and the blob of compressed contents it includes.
framework::Result<void> writeTable(const CollectedTable& table, const std::filesystem::path& source,
                                   const std::filesystem::path& blob, std::string_view function);

}  // namespace ravelin::tools
