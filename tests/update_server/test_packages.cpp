/*
 * Builds installer packages by writing their input files beside the target and running msibuild or
 * dpkg-deb on them, and assembles a tiny Windows program byte by byte in memory, which
 * osslsigncode can then sign. Both package builders write a scratch folder named after the target,
 * delete an earlier target, run the tool and delete the folder. Tools run as child processes
 * through one helper that throws on failure, so a builder that returns has had success reported by
 * its tool.
 */
#include "test_packages.h"

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ravelin::testing {
namespace {

// Runs a program with its arguments (no shell); throws unless it exits with 0.
void run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Tools' chatter goes to the error stream: a test server's output is its protocol.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // execv returns only when it fails, and it does not search PATH, so callers pass the tool's
    // full path.
    execv(argv[0], argv.data());
    // _exit leaves the child without flushing stream buffers copied from the parent; the parent
    // sees 127 as a failure.
    _exit(127);
  }
  int status = 0;
  // A failed fork is tested first, because waitpid with -1 would wait for some other child. A tool
  // ended by a signal fails WIFEXITED and throws too.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error("test tool failed: " + arguments[0]);
  }
}

void put16(std::string& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// Little-endian, low half first: 0x140000000 becomes 0x40000000 at `at` and 1 at `at + 4`. Like
// the two above it overwrites, so the string must already be long enough.
void put64(std::string& out, std::size_t at, std::uint64_t value) {
  put32(out, at, static_cast<std::uint32_t>(value));
  put32(out, at + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

void buildMsi(const std::filesystem::path& target, const MsiProperties& properties) {
  const std::filesystem::path table = target.parent_path() / (target.filename().string() + ".idt");
  {
    // The import names the table after the file: write it as Property.idt.
    std::filesystem::create_directories(table);
    // The inner block closes this stream, so the rows are written out before msibuild reads them.
    std::ofstream idt(table / "Property.idt", std::ios::binary);
    idt << "Property\tValue\ns72\tl0\nProperty\tProperty\n";
    idt << "ProductVersion\t" << properties.productVersion << "\n";
    idt << "UpgradeCode\t" << properties.upgradeCode << "\n";
    idt << "ProductName\t" << properties.productName << "\n";
    idt << "Manufacturer\t" << properties.manufacturer << "\n";
    if (!properties.allUsers.empty()) {
      idt << "ALLUSERS\t" << properties.allUsers << "\n";
    }
  }
  std::filesystem::remove(target);
  run({"/usr/bin/msibuild", target.string(), "-i", (table / "Property.idt").string()});
  run({"/usr/bin/msibuild", target.string(), "-s", properties.productName, properties.manufacturer,
       properties.templateText});
  std::filesystem::remove_all(table);
}

void buildDeb(const std::filesystem::path& target, const DebProperties& properties) {
  const std::filesystem::path tree = target.parent_path() / (target.filename().string() + ".tree");
  // Clears a tree left by a build that threw, whose files would otherwise end up in this package.
  std::filesystem::remove_all(tree);
  std::filesystem::create_directories(tree / "DEBIAN");
  std::filesystem::create_directories(tree / "usr/share/ravelin");
  writeWholeFile(tree / "DEBIAN/control",
                 "Package: " + properties.package + "\nVersion: " + properties.version +
                     "\nArchitecture: " + properties.architecture +
                     "\nMaintainer: Larkmoor <kontakt@larkmoor.example>\nDescription: Ravelin "
                     "test package\n A package made by the update tests.\n");
  if (!properties.payload.empty()) {
    writeWholeFile(tree / "usr/share/ravelin/payload", properties.payload);
  }
  std::filesystem::remove(target);
  run({"/usr/bin/dpkg-deb", "--root-owner-group", "-Z" + properties.compression, "--build",
       tree.string(), target.string()});
  std::filesystem::remove_all(tree);
}

// The offsets build on each other: the PE signature and file header take 4 + 20 bytes, so the
// optional header starts at 0x58; its 240 bytes are 112 plus 16 directories of 8, so the section
// header starts at 0x148 and ends at 0x170, inside the 0x200 bytes of headers. The one section
// fills the remaining 0x200 bytes.
std::string minimalWindowsProgram() {
  constexpr std::size_t kPe = 0x40;
  constexpr std::size_t kOptional = kPe + 24;
  constexpr std::size_t kSection = kOptional + 240;
  std::string file(0x400, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  put32(file, 0x3C, kPe);
  // The length is given because the literal holds zero bytes.
  file.replace(kPe, 4, std::string("PE\0\0", 4));
  put16(file, kPe + 4, 0x8664);              // x86-64
  put16(file, kPe + 6, 1);                   // one section
  put16(file, kPe + 20, 240);                // optional header size
  put16(file, kPe + 22, 0x0022);             // executable, large addresses
  put16(file, kOptional, 0x20B);             // PE32+
  put32(file, kOptional + 4, 0x200);         // size of code
  // Equals the section's virtual address below, so the program starts at the section's first byte,
  // which is file offset 0x200.
  put32(file, kOptional + 16, 0x1000);       // entry point
  put32(file, kOptional + 20, 0x1000);       // base of code
  put64(file, kOptional + 24, 0x140000000);  // image base
  put32(file, kOptional + 32, 0x1000);       // section alignment
  put32(file, kOptional + 36, 0x200);        // file alignment
  put16(file, kOptional + 40, 6);            // OS version
  put16(file, kOptional + 48, 6);            // subsystem version
  put32(file, kOptional + 56, 0x2000);       // image size
  put32(file, kOptional + 60, 0x200);        // headers size
  put16(file, kOptional + 68, 2);            // GUI subsystem
  put16(file, kOptional + 70, 0x8160);
  put64(file, kOptional + 72, 0x100000);
  put64(file, kOptional + 80, 0x1000);
  put64(file, kOptional + 88, 0x100000);
  put64(file, kOptional + 96, 0x1000);
  put32(file, kOptional + 108, 16);  // data directories
  file.replace(kSection, 5, ".text");
  put32(file, kSection + 8, 0x10);  // virtual size
  put32(file, kSection + 12, 0x1000);
  put32(file, kSection + 16, 0x200);       // raw size
  put32(file, kSection + 20, 0x200);       // raw offset
  put32(file, kSection + 36, 0x60000020);  // code, execute, read
  file[0x200] = static_cast<char>(0xC3);   // ret
  return file;
}

// `output` is deleted before `input` is read, so they must be different files. The key and
// certificate stay in `workFolder`, where a later call overwrites them.
void signWindowsProgram(const std::filesystem::path& input, const std::filesystem::path& output,
                        const KeyAndCertificate& signer, const std::filesystem::path& workFolder) {
  const auto key = workFolder / "signer-key.pem";
  const auto certificate = workFolder / "signer-certificate.pem";
  writeWholeFile(key, signer.keyPem);
  writeWholeFile(certificate, signer.certificatePem);
  std::filesystem::remove(output);
  run({"/usr/bin/osslsigncode", "sign", "-certs", certificate.string(), "-key", key.string(), "-in",
       input.string(), "-out", output.string()});
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("write " + path.string());
  }
}

// Each byte gives two digits, high half first: 0xA7 becomes a7, and 32 bytes become 64 digits.
std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace ravelin::testing
