/*
 * Turns loaded files into the reply value for the webview. Each round moves the name out, encodes
 * the bytes and frees them before the next file, so the raw batch and its full text are never in
 * memory together.
 */
#include "main/picked_file_reply.h"

#include <openssl/evp.h>

#include <string>
#include <utility>

namespace ravelin {
namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
  // Four characters for every three bytes begun, and the terminating zero.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): OpenSSL writes bytes
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  // EVP_EncodeBlock writes a terminating zero but does not count it, so this cuts it off: 4 bytes
  // fill a buffer of 9 and leave 8 characters.
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

framework::ReplyValue pickedFilesValue(std::vector<PickedFile>&& files) {
  framework::ReplyArray list;
  list.reserve(files.size());
  for (PickedFile& file : files) {
    framework::ReplyObject entry;
    entry.emplace_back("name", framework::ReplyValue{std::move(file.name)});
    entry.emplace_back("bytes", framework::ReplyValue{base64(file.bytes)});
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<std::uint8_t>().swap(file.bytes);
    list.push_back(framework::ReplyValue{std::move(entry)});
  }
  files.clear();
  return framework::ReplyValue{std::move(list)};
}

}  // namespace ravelin
