/*
 * Checks how picked files become a compact JSON array of names and byte values, both as one string
 * from pickedFilesJson and in pieces from PickedFilesJsonReader. Both take over the list they are
 * given, so tests build a new one for each call. Results are compared with literal text or parsed
 * back with nlohmann::json.
 */
#include "main/picked_file_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ravelin {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(PickedFilesJson, CompactObjectsWithNameThenBytes) {
  // The four characters of "<a/>" are the bytes 60, 97, 47 and 62; an empty file still gets an
  // empty array.
  std::vector<PickedFile> files{{"a.xml", bytesOf("<a/>")}, {"leer.pdf", {}}};
  EXPECT_EQ(pickedFilesJson(std::move(files)),
            R"([{"name":"a.xml","bytes":[60,97,47,62]},{"name":"leer.pdf","bytes":[]}])");
}

TEST(PickedFilesJson, EmptyList) {
  EXPECT_EQ(pickedFilesJson({}), "[]");
}

TEST(PickedFilesJson, EveryByteValueAsItsDecimalNumber) {
  std::vector<std::uint8_t> all;
  std::string numbers;
  for (unsigned v = 0; v < 256; ++v) {
    all.push_back(static_cast<std::uint8_t>(v));
    numbers += (v == 0 ? "" : ",") + std::to_string(v);
  }
  // With width 3 the first file holds 253, 254, 255 and the second 0, 1, 2, so lists end in both
  // long and short numbers.
  for (std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{256}}) {
    // Short tails of each number width end the list, where a fixed-size copy
    // could overrun.
    std::vector<PickedFile> files{
        {"x.pdf", {all.end() - static_cast<std::ptrdiff_t>(width), all.end()}},
        {"y.pdf", {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(width)}}};
    const std::string json = pickedFilesJson(std::move(files));
    const nlohmann::json parsed = nlohmann::json::parse(json);
    ASSERT_EQ(parsed.size(), 2U);
    for (std::size_t i = 0; i < width; ++i) {
      EXPECT_EQ(parsed[0]["bytes"][i].get<unsigned>(), 256 - width + i);
      EXPECT_EQ(parsed[1]["bytes"][i].get<unsigned>(), i);
    }
  }
  std::vector<PickedFile> one{{"z.pdf", all}};
  EXPECT_EQ(pickedFilesJson(std::move(one)), R"([{"name":"z.pdf","bytes":[)" + numbers + "]}]");
}

TEST(PickedFilesJson, NamesAreEscapedJsonStrings) {
  // Mixes a quote, a backslash, a two-byte UTF-8 letter and a control character, each of which
  // must survive parsing.
  const std::string name = "Rech\"nung\\ \xC3\xBC\x01.xml";
  std::vector<PickedFile> files{{name, {1}}};
  const std::string json = pickedFilesJson(std::move(files));
  EXPECT_EQ(nlohmann::json::parse(json)[0]["name"].get<std::string>(), name);
  EXPECT_EQ(json.find('\0'), std::string::npos);
}

// Any split of the text into pieces gives the same text as a whole.
TEST(PickedFilesJsonReader, PiecesOfAnySizeJoinToTheWholeText) {
  const auto batch = [] {
    return std::vector<PickedFile>{{"a.xml", bytesOf("<Invoice>100 255 7</Invoice>")},
                                   {"leer.pdf", {}},
                                   {"b\xC3\xBC.pdf", {0, 9, 10, 99, 100, 255}}};
  };
  const std::string whole = pickedFilesJson(batch());
  EXPECT_EQ(nlohmann::json::parse(whole)[2]["bytes"].size(), 6U);
  // Four characters just hold the longest number with its comma, "255,"; at 1000 the whole text
  // fits in one piece.
  for (const std::size_t capacity : {4U, 5U, 7U, 16U, 1000U}) {
    PickedFilesJsonReader reader(batch());
    // An upper bound, not the exact length, so it may exceed the text but never fall short.
    EXPECT_GE(reader.sizeBound(), whole.size());
    std::string joined;
    std::string piece(capacity, '\0');
    // A return of 0 marks the end, so no piece may be empty before that.
    while (const std::size_t n = reader.read(piece.data(), capacity)) {
      ASSERT_LE(n, capacity);
      joined.append(piece, 0, n);
    }
    EXPECT_EQ(joined, whole) << capacity;
  }
}

TEST(PickedFilesJson, NonAsciiNamesAreEscapedSoTheTextIsAscii) {
  std::vector<PickedFile> files{{"M\xC3\xBCller \xE2\x82\xAC.xml", {1}}};
  const std::string json = pickedFilesJson(std::move(files));
  EXPECT_EQ(json, R"([{"name":"M\u00fcller \u20ac.xml","bytes":[1]}])");
}

}  // namespace
}  // namespace ravelin
