/*
 * Ties a downloaded package to its offer by separate checks that read through the descriptor held
 * by the PackageFile rather than opening the path again. One pass over the file compares length,
 * SHA-256 and leading bytes. The origin marker is set by path after the download and must be there
 * before its check can succeed. For the signer, an external verifier judges signature and chain,
 * while the certificate table is parsed here to learn who signed; both answers must agree with an
 * approved publisher. Nothing is remembered between calls.
 */
#include "updates/publisher.h"

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "updates/confined_child.h"

namespace ravelin::updates {

using framework::fail;
using framework::Result;

namespace {

constexpr std::size_t kPieceSize = 65536;
// A signature table larger than this is no code-signing signature.
constexpr std::uint32_t kLargestSignatureTable = 1U << 24;

// The high half of each byte comes first, so 0xA5 gives "a5". Digests are compared as text, so an
// expected digest in upper case does not match.
std::string lowerHex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Exactly `length` bytes at `offset`, or false.
bool readAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t length) {
  // A single pread may deliver less than asked, so the loop advances by what came. The explicit
  // offset leaves the descriptor's own position alone; end of file before `length` bytes counts as
  // failure.
  while (length > 0) {
    const ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    out += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::uint32_t little32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t little16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The PKCS #7 bytes of the first entry of the certificate table, or nothing.
std::vector<unsigned char> signatureTable(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < 64) {
    return {};
  }
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  unsigned char dos[64];
  if (!readAt(fd, 0, dos, sizeof dos)) {
    return {};
  }
  // Held in 64 bits, so adding the header size below cannot wrap round and slip under the file
  // size.
  const std::uint64_t peOffset = little32(dos + 0x3C);
  // 24 bytes for the "PE" signature and file header, then 240 for a 64-bit optional header with 16
  // directories. In the shorter 32-bit form, the fields read here lie within the same span.
  unsigned char headers[24 + 240];
  // The bounds test runs before the read, and the signature is compared with an explicit length
  // because its two zero bytes would otherwise end the literal.
  if (peOffset + sizeof headers > fileSize || !readAt(fd, peOffset, headers, sizeof headers) ||
      std::string_view(reinterpret_cast<const char*>(headers), 4) !=
          std::string_view("PE\0\0", 4)) {
    return {};
  }
  const unsigned char* optional = headers + 24;
  const std::uint16_t magic = little16(optional);
  const std::size_t directories = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
  // The directory count sits in the four bytes before the first directory. The certificate table
  // has index 4, so at least five must exist; the zero test comes first because `directories - 4`
  // would wrap.
  if (directories == 0 || little32(optional + directories - 4) < 5) {
    return {};
  }
  // Each directory takes 8 bytes: for a 64-bit file the entry starts at 112 + 32 = 144. Unlike the
  // other directories, this one holds a plain file offset.
  const unsigned char* security = optional + directories + std::size_t{4} * 8;
  const std::uint64_t tableOffset = little32(security);
  const std::uint32_t tableSize = little32(security + 4);
  if (tableOffset == 0 || tableSize < 8 || tableSize > kLargestSignatureTable ||
      tableOffset + tableSize > fileSize) {
    return {};
  }
  unsigned char entry[8];
  if (!readAt(fd, tableOffset, entry, sizeof entry)) {
    return {};
  }
  const std::uint32_t entryLength = little32(entry);
  constexpr std::uint16_t kPkcsSignedData = 0x0002;
  // The entry length includes its own 8-byte header, so 8 means no content, and a length of 1000
  // leaves 992 bytes to read. Staying within the table also keeps the read inside the file.
  if (entryLength <= 8 || entryLength > tableSize || little16(entry + 6) != kPkcsSignedData) {
    return {};
  }
  std::vector<unsigned char> bytes(entryLength - 8);
  if (!readAt(fd, tableOffset + 8, bytes.data(), bytes.size())) {
    return {};
  }
  return bytes;
}

// The subject as Windows writes it: most specific part first, ", " between.
std::string windowsSubject(X509_NAME* name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  // The separator is a multi-bit field, so the RFC 2253 one is cleared before the spaced one is
  // set. Dropping the MSB escape keeps non-ASCII letters as UTF-8 instead of backslash codes.
  constexpr unsigned long kFlags =
      (XN_FLAG_RFC2253 & ~XN_FLAG_SEP_MASK & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC;
  if (!out || X509_NAME_print_ex(out.get(), name, 0, kFlags) < 0) {
    return {};
  }
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
  const long length = BIO_get_mem_data(out.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

Result<void> hashAndSniff(const PackageFile& package, std::uint64_t size, std::string_view sha256,
                          std::span<const unsigned char> magic, std::string_view formatFailure) {
  if (auto same = package.ensureUnchanged(); !same) {
    return same;
  }
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail(std::string(kPackageUnreadable));
  }
  std::vector<unsigned char> piece(kPieceSize);
  std::vector<unsigned char> head;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n =
        pread(package.descriptor(), piece.data(), piece.size(), static_cast<off_t>(total));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return fail(std::string(kPackageUnreadable));
    }
    if (n == 0) {
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    total += got;
    // Checked per piece, so a file that is too long is left at the first excess byte count with
    // its own message. A file that is too short shows only at the end and gets `formatFailure`.
    if (total > size) {
      return fail(std::string(kPackageSizeDiffers));
    }
    if (head.size() < magic.size()) {
      const std::size_t keep = std::min(magic.size() - head.size(), got);
      head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    if (EVP_DigestUpdate(digest.get(), piece.data(), got) != 1) {
      return fail(std::string(kPackageUnreadable));
    }
  }
  std::array<unsigned char, 32> value{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest.get(), value.data(), &length) != 1 || length != value.size()) {
    return fail(std::string(kPackageUnreadable));
  }
  // The four-iterator form also compares lengths, so a package shorter than `magic` is refused
  // instead of being read past its end.
  if (total != size || lowerHex(value) != sha256 ||
      !std::equal(magic.begin(), magic.end(), head.begin(), head.end())) {
    return fail(std::string(formatFailure));
  }
  return {};
}

// Writer and checker both build the record here, and the check is byte for byte: a change to this
// text makes markers already on disk fail.
std::string zoneIdentifierText(std::string_view url) {
  std::string text = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=";
  text.append(url);
  text.append("\r\n");
  return text;
}

Result<void> writeZoneIdentifier(const std::filesystem::path& path, std::string_view url) {
  // A line break would end the HostUrl line early and let the rest of the address become further
  // lines of the record.
  if (url.find_first_of("\r\n") != std::string_view::npos) {
    return fail(std::string(kOriginUrlInvalid));
  }
  const std::string record = zoneIdentifierText(url);
  if (lsetxattr(path.c_str(), kOriginUrlAttribute, url.data(), url.size(), 0) != 0 ||
      lsetxattr(path.c_str(), kZoneRecordAttribute, record.data(), record.size(), 0) != 0) {
    return fail(std::string(kOriginNotWritten));
  }
  return {};
}

Result<void> checkZoneIdentifier(const PackageFile& package, std::string_view url) {
  if (auto same = package.ensureUnchanged(); !same) {
    return same;
  }
  // One byte more than the limit tells a longer record from one that fits.
  std::string buffer(kZoneRecordReadLimit + 1, '\0');
  const ssize_t n =
      fgetxattr(package.descriptor(), kZoneRecordAttribute, buffer.data(), buffer.size());
  // ERANGE means the attribute exists but is larger than the buffer, so it is reported below as
  // different, not as missing.
  if (n < 0 && errno != ERANGE) {
    return fail(std::string(kOriginMissing));
  }
  if (n < 0 || static_cast<std::size_t>(n) > kZoneRecordReadLimit) {
    return fail(std::string(kOriginDiffers));
  }
  buffer.resize(static_cast<std::size_t>(n));
  if (buffer != zoneIdentifierText(url)) {
    return fail(std::string(kOriginDiffers));
  }
  // The spare byte exposes a stored address that is longer than `url`, and keeps the size above
  // zero, since fgetxattr with size zero only reports a length.
  std::string origin(url.size() + 1, '\0');
  const ssize_t m =
      fgetxattr(package.descriptor(), kOriginUrlAttribute, origin.data(), origin.size());
  if (m < 0 && errno != ERANGE) {
    return fail(std::string(kOriginMissing));
  }
  if (m < 0 || std::string_view(origin.data(), static_cast<std::size_t>(m)) != url) {
    return fail(std::string(kOriginDiffers));
  }
  return {};
}

Authenticode readAuthenticodeSigner(const PackageFile& package) {
  Authenticode found{"NotSigned", "None", "", ""};
  const std::vector<unsigned char> table = signatureTable(package.descriptor());
  if (table.empty()) {
    return found;
  }
  const unsigned char* cursor = table.data();
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signature(
      d2i_PKCS7(nullptr, &cursor, static_cast<long>(table.size())), &PKCS7_free);
  // A table is present from here on, so the file no longer counts as unsigned, but parsing alone
  // proves nothing: "Valid" is left to checkAuthenticode.
  found.status = "UnknownError";
  if (!signature || PKCS7_type_is_signed(signature.get()) == 0) {
    return found;
  }
  found.signatureType = "Authenticode";
  // The stack is ours to free, but the certificates in it belong to `signature`. That is why only
  // the stack is released below, and why the signer must be used while `signature` lives.
  STACK_OF(X509)* signers = PKCS7_get0_signers(signature.get(), nullptr, 0);
  if (signers == nullptr) {
    return found;
  }
  if (sk_X509_num(signers) > 0) {
    X509* signer = sk_X509_value(signers, 0);
    found.subject = windowsSubject(X509_get_subject_name(signer));
    unsigned char* encoded = nullptr;
    const int length = i2d_X509(signer, &encoded);
    std::array<unsigned char, 32> digest{};
    unsigned int digestLength = 0;
    if (length > 0 && EVP_Digest(encoded, static_cast<std::size_t>(length), digest.data(),
                                 &digestLength, EVP_sha256(), nullptr) == 1) {
      found.certificateSha256 = lowerHex(digest);
    }
    OPENSSL_free(encoded);
  }
  sk_X509_free(signers);
  return found;
}

Result<void> checkAuthenticode(const PackageFile& package,
                               std::span<const SignerIdentity> publishers,
                               const SignatureCheck& check) {
  if (publishers.empty()) {
    return fail(std::string(kPublishersMissing));
  }
  if (access(check.verifier.c_str(), X_OK) != 0) {
    return fail(std::string(kSignatureCheckUnavailable));
  }
  if (auto same = package.ensureUnchanged(); !same) {
    return same;
  }
  // The verifier reads the very file that was hashed: the held descriptor,
  // handed over as its descriptor 3.
  ChildRequest request;
  request.program = check.verifier.string();
  request.arguments = {"verify", "-CAfile", check.trustedRoots.string(), "-in", "/dev/fd/3"};
  request.extraEnvironment = {"VKZ_UPDATE_PACKAGE=" + package.path().string()};
  request.sharedDescriptor = package.descriptor();
  request.readable = {check.trustedRoots};
  request.failAt = check.failAt;
  request.deadline = check.deadline;
  const ChildOutcome outcome = runConfinedChild(request);
  // The outcome is tested in this order because the exit code says something only once the child
  // has started, finished in time and exited normally.
  if (!outcome.started) {
    return fail(std::string(kSignatureCheckNotStarted));
  }
  if (outcome.timedOut) {
    return fail(std::string(kSignatureCheckUnfinished));
  }
  if (!outcome.exitedNormally) {
    return fail(std::string(kSignatureNotConfirmed));
  }
  if (outcome.outputReadFailed) {
    return fail(std::string(kSignatureOutputMissing));
  }
  if (outcome.outputOverLimit) {
    return fail(std::string(kSignatureOutputTooLong));
  }
  // The verifier's exit code says whether signature and chain hold; the
  // signer itself is read from the file the same way every time.
  Authenticode answer = readAuthenticodeSigner(package);
  // Exit code 0 is not enough alone: the parser here must also have found a signed PKCS #7
  // structure.
  if (outcome.exitCode == 0 && answer.signatureType == "Authenticode") {
    answer.status = "Valid";
  } else if (answer.status == "Valid") {
    answer.status = "UnknownError";
  }
  // Subject and certificate digest must match within the same entry; a subject from one publisher
  // with the digest of another is refused. A renewed certificate has another digest and therefore
  // needs an entry of its own.
  const bool approved =
      answer.status == "Valid" && answer.signatureType == "Authenticode" &&
      std::any_of(publishers.begin(), publishers.end(), [&](const SignerIdentity& publisher) {
        return publisher.subject == answer.subject &&
               publisher.certificateSha256 == answer.certificateSha256;
      });
  if (!approved) {
    return fail(std::string(kSignerNotApproved));
  }
  return {};
}

}  // namespace ravelin::updates
