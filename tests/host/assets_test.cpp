/*
 * Checks the table of front-end files and serveAsset, which answers a request path from it. The
 * EmbeddedFrontEnd tests compare the table built into the program with the build folder on disk,
 * in both directions. The GeneratedTable fixture goes through the generator's steps itself: it
 * collects a small folder, compresses each distinct content, joins the results in one blob and
 * builds a table over it, so that duplicates, an empty file and damaged bytes can be tried. The
 * blob must be finished before a table is made from it, because the table receives a bare pointer
 * to its bytes.
 */
#include "framework/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "generator.h"
#include "main/app_config.h"
#include "main/embedded_front_end.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace ravelin::framework {
namespace {

// Stream buffer iterators copy every byte, whitespace included. A file that cannot be opened gives
// an empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What each kind of front-end file must be served as; module scripts and
// workers are refused by the webview under any other script type.
std::string expectedType(const fs::path& path) {
  static const std::map<std::string, std::string> types{{".html", "text/html; charset=utf-8"},
                                                        {".js", "text/javascript; charset=utf-8"},
                                                        {".mjs", "text/javascript; charset=utf-8"},
                                                        {".css", "text/css; charset=utf-8"},
                                                        {".json", "application/json"},
                                                        {".svg", "image/svg+xml"},
                                                        {".png", "image/png"},
                                                        {".xml", "application/xml"},
                                                        {".woff2", "font/woff2"},
                                                        {".ttf", "font/ttf"},
                                                        {".txt", "text/plain; charset=utf-8"},
                                                        {".wasm", "application/wasm"},
                                                        {".bcmap", "application/octet-stream"},
                                                        {".pfb", "application/octet-stream"},
                                                        {".ico", "image/x-icon"}};
  // Lower case comes before the lookup, so "LOGO.PNG" is looked up as ".png". The cast to unsigned
  // char is needed because tolower is undefined for negative values other than EOF.
  std::string ext = path.extension().string();
  for (auto& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Compares names exactly, letter case included, and gives the first match. A missing header and an
// empty one both come back as "", which the tests use to state that no policy was sent.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name)
      return value;
  }
  return {};
}

TEST(EmbeddedFrontEnd, ServesEveryFileOfTheBuildWithItsContentType) {
  const AssetTable table = ravelin::embeddedFrontEnd();
  const fs::path dist = RAVELIN_DIST_DIR;
  const std::string policy = "default-src 'self'";
  std::size_t files = 0;
  std::set<std::string> distinct;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file())
      continue;
    ++files;
    // The key is the path below the build folder with forward slashes: dist/assets/app.js becomes
    // "/assets/app.js".
    const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    const std::string bytes = readFile(entry.path());
    distinct.insert(bytes);
    const AssetResponse response = serveAsset(table, key, policy);
    ASSERT_EQ(response.status, 200) << key;
    // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message; the key
    // is enough to find the file.
    EXPECT_TRUE(response.body == bytes) << key;
    EXPECT_EQ(response.contentType, expectedType(entry.path())) << key;
    EXPECT_EQ(header(response, "Content-Type"), response.contentType) << key;
    // Workers run under their own script's header, so every script has the page's.
    const std::string extension = entry.path().extension().string();
    const bool governed = extension == ".html" || extension == ".js" || extension == ".mjs";
    EXPECT_EQ(header(response, "Content-Security-Policy"), governed ? policy : "") << key;
  }
  // The loop only proves that each file on disk is in the table. The equal count adds the other
  // direction: no record without a file.
  EXPECT_EQ(table.records().size(), files);
  EXPECT_EQ(table.contents().size(), distinct.size()) << "identical files share one content";
  EXPECT_NE(table.find("/index.html"), nullptr);
}

TEST(EmbeddedFrontEnd, StoresEveryContentCompressed) {
  const AssetTable table = ravelin::embeddedFrontEnd();
  std::uint64_t compressed = 0;
  std::uint64_t plain = 0;
  // The sums are compared and not the single contents, since a tiny or empty content can grow when
  // it is compressed.
  for (const auto& content : table.contents()) {
    compressed += content.compressedSize;
    plain += content.size;
  }
  EXPECT_LT(compressed, plain);
}

class GeneratedTable : public testing::Test {
 protected:
  // The site has one content under two paths and one empty file, the two cases where files and
  // stored contents do not match one to one in an obvious way. The work is done in SetUp because
  // ASSERT cannot be used in a constructor.
  void SetUp() override {
    fs::create_directories(temp_.path() / "site" / "assets");
    write("index.html", "<!doctype html><title>x</title>");
    write("icon-192.png", "same bytes");
    write("assets/icon-192.png", "same bytes");
    write("assets/app.js", "export const x = 1;");
    write("assets/empty.css", "");
    auto collected = ravelin::tools::collectFolder(temp_.path() / "site");
    ASSERT_TRUE(collected.ok()) << collected.error();
    collected_ = std::move(collected).value();
    for (const auto& content : collected_.contents) {
      const std::string packed = ravelin::tools::brotliCompress(content);
      // The offset is the blob's length before the new bytes are added, so this line has to come
      // before the append. If the first content packs to 30 bytes, it gets offset 0 and the next
      // one offset 30. Packed length and plain length follow.
      stored_.push_back({blob_.size(), packed.size(), content.size()});
      blob_ += packed;
    }
    for (const auto& file : collected_.files)
      records_.push_back({file.path, file.content});
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(temp_.path() / "site" / name, std::ios::binary) << text;
  }

  // Call it only after the last change to blob_, since growing the string can move the bytes the
  // pointer refers to.
  [[nodiscard]] AssetTable table() const {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return {records_, stored_, reinterpret_cast<const unsigned char*>(blob_.data())};
  }

  TempFolder temp_;
  ravelin::tools::CollectedTable collected_;
  std::string blob_;
  std::vector<StoredContent> stored_;
  std::vector<AssetRecord> records_;
};

TEST_F(GeneratedTable, KeysAreSortedUrlPathsAndIdenticalContentsAreStoredOnce) {
  std::vector<std::string> keys;
  for (const auto& file : collected_.files)
    keys.push_back(file.path);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"/assets/app.js", "/assets/empty.css", "/assets/icon-192.png",
                                      "/icon-192.png", "/index.html"}));
  // Five files, four contents. In the sorted list the two icons stand at positions 2 and 3, and
  // both must point to the same content.
  EXPECT_EQ(collected_.contents.size(), 4U);
  EXPECT_EQ(collected_.files[2].content, collected_.files[3].content);
}

TEST_F(GeneratedTable, ServesDecompressedContentPerRequest) {
  const AssetTable t = table();
  EXPECT_EQ(serveAsset(t, "/assets/app.js", "p").body, "export const x = 1;");
  EXPECT_EQ(serveAsset(t, "/icon-192.png", "p").body, "same bytes");
  EXPECT_EQ(serveAsset(t, "/assets/icon-192.png", "p").body, "same bytes");
  const auto empty = serveAsset(t, "/assets/empty.css", "p");
  // The status tells an empty file from an unknown path, as both have an empty body.
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(serveAsset(t, "/index%2Ehtml", "p").status, 200) << "percent-encoded path";
}

TEST_F(GeneratedTable, AnswersUnknownPathsWith404AndAnEmptyBody) {
  const AssetTable t = table();
  // A path has to match a key exactly after percent-decoding. "/" gets no default page, letter
  // case counts, dot segments are not resolved, a query is not cut off, and broken escapes such as
  // "%zz" or a lone "%" match nothing.
  for (const char* path : {"/", "", "/missing.js", "/INDEX.HTML", "/../index.html",
                           "/assets/../index.html", "/index.html?x", "/%zz", "/index.html%"}) {
    const auto response = serveAsset(t, path, "p");
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.body, "") << path;
    EXPECT_EQ(header(response, "Content-Security-Policy"), "") << path;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8") << path;
  }
}

TEST_F(GeneratedTable, ADamagedContentIsAnErrorNotAPage) {
  // The length stays the same, so offsets and sizes still fit the blob and it is the decompression
  // that fails.
  blob_.assign(blob_.size(), '\xff');
  const auto response = serveAsset(table(), "/index.html", "p");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "");
}

TEST(GeneratedTableInput, AnEmptyOrMissingFolderIsRefused) {
  TempFolder temp;
  EXPECT_FALSE(ravelin::tools::collectFolder(temp.path()).ok());
  EXPECT_FALSE(ravelin::tools::collectFolder(temp.path() / "missing").ok());
}

}  // namespace
}  // namespace ravelin::framework
