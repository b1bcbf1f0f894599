/*
 * Answers a page's request for an embedded file. The request path is percent-decoded once, looked
 * up by exact match in the sorted table, and the stored content it names is decompressed into a
 * fresh string. The content type comes from the extension of the decoded path and also decides
 * whether the policy header is added. Failures become plain text responses with an empty body: 404
 * when the path is malformed or unknown, 500 when decompression fails.
 */
#include "framework/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <optional>

namespace ravelin::framework {
namespace {

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Looks only at the part after the last slash, so a dot in a folder name doesn't count.
// "/a.b/Logo.PNG" gives "png"; "/a.b/readme" and "/.env" give an empty string, the latter because
// a leading dot starts a name, not an extension.
std::string lowerExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), asciiLower);
  return ext;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Strict: a "%" must be followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the sign is at 1 and 1 + 2 reaches the size
    // 3, so decoding fails before reading past the end.
    if (i + 2 >= text.size()) {
      return std::nullopt;
    }
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // "%2F" gives 2 * 16 + 15 = 47, a slash. The digits are then skipped and the result isn't
    // decoded again, so "%2541" ends as "%41".
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

AssetResponse plainStatus(int status, std::string reason) {
  AssetResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.contentType = "text/plain; charset=utf-8";
  response.headers = {{"Content-Type", response.contentType}};
  return response;
}

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

// Extensions must be lower case here, since the lookup compares them with an already lowered one.
constexpr std::array kContentTypes{
    TypeByExtension{"html", "text/html; charset=utf-8"},
    TypeByExtension{"htm", "text/html; charset=utf-8"},
    TypeByExtension{"js", "text/javascript; charset=utf-8"},
    TypeByExtension{"mjs", "text/javascript; charset=utf-8"},
    TypeByExtension{"css", "text/css; charset=utf-8"},
    TypeByExtension{"json", "application/json"},
    TypeByExtension{"webmanifest", "application/manifest+json"},
    TypeByExtension{"svg", "image/svg+xml"},
    TypeByExtension{"png", "image/png"},
    TypeByExtension{"jpg", "image/jpeg"},
    TypeByExtension{"jpeg", "image/jpeg"},
    TypeByExtension{"gif", "image/gif"},
    TypeByExtension{"webp", "image/webp"},
    TypeByExtension{"ico", "image/x-icon"},
    TypeByExtension{"xml", "application/xml"},
    TypeByExtension{"woff2", "font/woff2"},
    TypeByExtension{"woff", "font/woff"},
    TypeByExtension{"ttf", "font/ttf"},
    TypeByExtension{"otf", "font/otf"},
    TypeByExtension{"txt", "text/plain; charset=utf-8"},
    TypeByExtension{"wasm", "application/wasm"},
    TypeByExtension{"map", "application/json"},
};

// A worker runs under the policy of its own script response, not the page's;
// every script gets the page's policy so that none runs without one.
bool carriesPolicy(std::string_view contentType) {
  // Compares prefixes because the types in the table carry a charset suffix.
  return contentType.starts_with("text/html") || contentType.starts_with("text/javascript");
}

}  // namespace

const AssetRecord* AssetTable::find(std::string_view path) const {
  const auto it =
      std::lower_bound(records_.begin(), records_.end(), path,
                       [](const AssetRecord& r, std::string_view p) { return r.path < p; });
  // The search yields the first record not less than the path, which may be a different one, so
  // equality is still checked. It relies on the records being sorted by the same byte-wise
  // comparison.
  if (it == records_.end() || it->path != path) {
    return nullptr;
  }
  return &*it;
}

std::span<const unsigned char> AssetTable::compressed(const StoredContent& content) const {
  return {blob_ + content.offset, static_cast<std::size_t>(content.compressedSize)};
}

Result<std::string> AssetTable::decompress(const StoredContent& content) const {
  std::string out(static_cast<std::size_t>(content.size), '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. Content longer than the
  // recorded size makes the decoder fail; shorter content is caught by the comparison after it.
  std::size_t decodedSize = out.size();
  const auto input = compressed(content);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): brotli works on bytes
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
  if (BrotliDecoderDecompress(input.size(), input.data(), &decodedSize, target) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decodedSize != out.size()) {
    return fail("embedded file is damaged");
  }
  return out;
}

std::string_view contentTypeFor(std::string_view path) {
  const std::string ext = lowerExtension(path);
  for (const auto& entry : kContentTypes) {
    if (entry.extension == ext) {
      return entry.type;
    }
  }
  return "application/octet-stream";
}

AssetResponse serveAsset(const AssetTable& table, std::string_view requestPath,
                         std::string_view htmlPolicy) {
  const auto path = percentDecode(requestPath);
  // A malformed path takes the same 404 route as an unknown one.
  const AssetRecord* record = path ? table.find(*path) : nullptr;
  if (record == nullptr) {
    return plainStatus(404, "Not Found");
  }
  auto body = table.decompress(table.contents()[record->content]);
  if (!body) {
    return plainStatus(500, "Internal Server Error");
  }

  AssetResponse response;
  response.reason = "OK";
  response.contentType = std::string(contentTypeFor(*path));
  response.headers.emplace_back("Content-Type", response.contentType);
  if (carriesPolicy(response.contentType)) {
    response.headers.emplace_back("Content-Security-Policy", std::string(htmlPolicy));
  }
  response.body = std::move(body).value();
  return response;
}

}  // namespace ravelin::framework
