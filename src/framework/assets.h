#pragma once
// The embedded front-end files: a sorted table of URL paths, each naming one
// brotli-compressed stored content (identical files share one). Contents are
// decompressed per request, never as a whole.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.h"

namespace ravelin::framework {

struct AssetRecord {
  std::string_view path;  // begins with "/"
  std::uint32_t content;  // index into the stored contents
};

struct StoredContent {
  std::uint64_t offset;  // into the compressed blob
  std::uint64_t compressedSize;
  std::uint64_t size;  // after decompression
};

class AssetTable {
 public:
  AssetTable() = default;
  // `records` sorted by path; each content lies inside `blob`.
  AssetTable(std::span<const AssetRecord> records, std::span<const StoredContent> contents,
             const unsigned char* blob)
      : records_(records), contents_(contents), blob_(blob) {}

  [[nodiscard]] std::span<const AssetRecord> records() const { return records_; }
  [[nodiscard]] std::span<const StoredContent> contents() const { return contents_; }
  [[nodiscard]] const AssetRecord* find(std::string_view path) const;
  [[nodiscard]] std::span<const unsigned char> compressed(const StoredContent& content) const;
  [[nodiscard]] Result<std::string> decompress(const StoredContent& content) const;

 private:
  std::span<const AssetRecord> records_;
  std::span<const StoredContent> contents_;
  const unsigned char* blob_ = nullptr;
};

// Content type by file extension (ASCII case-insensitive).
std::string_view contentTypeFor(std::string_view path);

struct AssetResponse {
  int status = 200;
  std::string reason;
  std::string contentType;
  // The whole header set, Content-Type included: WebKit drops the content type
  // it was given separately once a header set is attached.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers one request path (as sent, percent-encoded) from the table. HTML
// pages and scripts carry `htmlPolicy` as their Content-Security-Policy header. A path
// that is not in the table gets 404 with an empty body.
AssetResponse serveAsset(const AssetTable& table, std::string_view requestPath,
                         std::string_view htmlPolicy);

}  // namespace ravelin::framework
