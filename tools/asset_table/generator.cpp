#include "generator.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace ravelin::tools {
namespace {

framework::Result<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return framework::fail("cannot read " + path.string());
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return framework::fail("cannot read " + path.string());
  }
  return data;
}

// A C++ string literal for any bytes; octal escapes are always three digits
// so that a following digit is never taken into them.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || byte < 0x20 || byte >= 0x7f || c == '?') {
      out += '\\';
      out += static_cast<char>('0' + ((byte >> 6) & 7));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string assemblerPath(const std::filesystem::path& path) {
  std::string out;
  for (const char c : path.string()) {
    if (c == '"' || c == '\\') {
      out += "\\\\\\";
    }
    out += c;
  }
  return out;
}

}  // namespace

framework::Result<CollectedTable> collectFolder(const std::filesystem::path& root) {
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) {
    return framework::fail(root.string() + " is not a folder; build the front end first");
  }
  std::vector<std::pair<std::string, std::filesystem::path>> found;
  std::filesystem::recursive_directory_iterator it(root, error);
  if (error) {
    return framework::fail("cannot list " + root.string());
  }
  for (const auto& entry : it) {
    if (!entry.is_regular_file()) {
      continue;
    }
    const auto relative = entry.path().lexically_relative(root).generic_string();
    found.emplace_back("/" + relative, entry.path());
  }
  if (found.empty()) {
    return framework::fail(root.string() + " holds no files");
  }
  std::sort(found.begin(), found.end());

  CollectedTable table;
  std::map<std::string, std::uint32_t, std::less<>> byContent;
  for (const auto& [key, path] : found) {
    auto data = readFile(path);
    if (!data) {
      return data.error();
    }
    auto [slot, added] = byContent.try_emplace(std::move(data).value(),
                                               static_cast<std::uint32_t>(table.contents.size()));
    if (added) {
      table.contents.push_back(slot->first);
    }
    table.files.push_back({key, slot->second});
  }
  return table;
}

std::string brotliCompress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): brotli works on bytes
  const bool ok =
      BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data()));
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  if (!ok) {
    return {};
  }
  out.resize(size);
  return out;
}

framework::Result<void> writeTable(const CollectedTable& table, const std::filesystem::path& source,
                                   const std::filesystem::path& blob, std::string_view function) {
  const std::string symbol = "ravelin_" + std::string(function) + "_blob";
  // Quality 11 is slow on the large bundles; the contents compress in parallel.
  std::vector<std::string> compressed(table.contents.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned count = std::max(1U, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) {
    workers.emplace_back([&] {
      for (std::size_t n = next++; n < table.contents.size(); n = next++) {
        compressed[n] = brotliCompress(table.contents[n]);
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }

  std::ofstream blobOut(blob, std::ios::binary | std::ios::trunc);
  std::ostringstream contents;
  std::uint64_t offset = 0;
  for (std::size_t n = 0; n < compressed.size(); ++n) {
    if (compressed[n].empty()) {
      return framework::fail("compression failed");
    }
    blobOut.write(compressed[n].data(), static_cast<std::streamsize>(compressed[n].size()));
    contents << "    {" << offset << "U, " << compressed[n].size() << "U, "
             << table.contents[n].size() << "U},\n";
    offset += compressed[n].size();
  }
  blobOut.close();
  if (!blobOut) {
    return framework::fail("cannot write " + blob.string());
  }

  std::ostringstream records;
  for (const auto& file : table.files) {
    records << "    {" << literal(file.path) << ", " << file.content << "U},\n";
  }

  std::ofstream out(source, std::ios::trunc);
  out << "// Generated by the asset table generator; do not edit.\n"
      << "#include \"framework/assets.h\"\n\n";
  // The blob goes in as it is; a byte array literal of megabytes would slow
  // the compiler down for nothing.
  out << "__asm__(\n"
      << "    \".section .rodata." << symbol << ",\\\"a\\\",@progbits\\n\"\n"
      << "    \".balign 16\\n\"\n"
      << "    \".globl " << symbol << "\\n\"\n"
      << "    \".hidden " << symbol << "\\n\"\n"
      << "    \".type " << symbol << ", @object\\n\"\n"
      << "    \"" << symbol << ":\\n\"\n"
      << "    \".incbin \\\"" << assemblerPath(blob) << "\\\"\\n\"\n"
      << "    \".byte 0\\n\"\n"
      << "    \".previous\\n\");\n\n";
  out << "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char " << symbol
      << "[];\n\n";
  out << "namespace ravelin {\n"
      << "namespace {\n"
      << "constexpr framework::AssetRecord kRecords[] = {\n"
      << records.str() << "};\n"
      << "constexpr framework::StoredContent kContents[] = {\n"
      << contents.str() << "};\n"
      << "}  // namespace\n\n"
      << "framework::AssetTable " << function << "();\n"
      << "framework::AssetTable " << function << "() {\n"
      << "  return framework::AssetTable(kRecords, kContents, " << symbol << ");\n"
      << "}\n"
      << "}  // namespace ravelin\n";
  out.close();
  if (!out) {
    return framework::fail("cannot write " + source.string());
  }
  return {};
}

}  // namespace ravelin::tools
