/*
 * Checks the JSON text that a list of picked files becomes: an array of compact objects, the name
 * first and then the bytes as padded standard Base64. The tests build PickedFile values, move them
 * through pickedFilesJson and compare the exact text or, where the spelling of escapes does not
 * matter, the parsed value.
 */
#include "main/picked_file_reply.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ravelin {
namespace {

// The JSON form is what travels where values cannot, so it is what is checked.
std::string pickedFilesJson(std::vector<PickedFile>&& files) {
  return framework::replyValueJson(pickedFilesValue(std::move(files)));
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(PickedFilesReply, CompactObjectsWithNameThenBytesAsBase64) {
  std::vector<PickedFile> files{{"a.xml", bytesOf("<a/>")}, {"leer.pdf", {}}};
  // An empty file stays in the list with an empty string. The four bytes of "<a/>" give PGEv for
  // the first three and Pg== for the last.
  EXPECT_EQ(pickedFilesJson(std::move(files)),
            R"([{"name":"a.xml","bytes":"PGEvPg=="},{"name":"leer.pdf","bytes":""}])");
}

TEST(PickedFilesReply, EmptyList) {
  EXPECT_EQ(pickedFilesJson({}), "[]");
}

// RFC 4648's vectors, and the two characters that differ from base64url.
TEST(PickedFilesReply, StandardBase64WithPadding) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},         {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xFE", "+//+"}};
  for (const auto& [bytes, text] : cases) {
    std::vector<PickedFile> files{{"x.pdf", bytesOf(bytes)}};
    const auto json = nlohmann::json::parse(pickedFilesJson(std::move(files)));
    EXPECT_EQ(json[0]["bytes"].get<std::string>(), text) << text;
  }
}

TEST(PickedFilesReply, NamesAreEscapedJsonStrings) {
  // A quote, a backslash, a two-byte character and a control character must all survive the round
  // trip.
  const std::string name = "Rech\"nung\\ \xC3\xBC\x01.xml";
  std::vector<PickedFile> files{{name, {1}}};
  const std::string json = pickedFilesJson(std::move(files));
  EXPECT_EQ(nlohmann::json::parse(json)[0]["name"].get<std::string>(), name);
  EXPECT_EQ(json.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace ravelin
