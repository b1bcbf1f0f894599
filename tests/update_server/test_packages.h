#pragma once
// Packages made by a test: Windows Installer databases built with msibuild,
// and a minimal 64-bit Windows program file, signed with osslsigncode or not.
#include <filesystem>
#include <string>

#include "test_pki.h"
#include "updates/contract.h"

namespace ravelin::testing {

struct MsiProperties {
  std::string productVersion = "1.2.3";
  std::string upgradeCode = "{5B7E2C41-9D3A-4F6B-8E12-C4A09F7D3B65}";
  std::string productName = "Ravelin";
  std::string manufacturer = "Larkmoor";
  std::string allUsers;  // no row when empty
  std::string templateText = "x64;1031";
};

// Throws when msibuild fails.
void buildMsi(const std::filesystem::path& target, const MsiProperties& properties);

struct DebProperties {
  std::string package = "ravelin";
  std::string version = "1.2.3";
  std::string architecture{updates::kArchitecture};
  std::string compression = "gzip";  // of both archives, as dpkg-deb -Z names it
  std::string payload;               // the bytes of usr/share/ravelin/payload; none when empty
};

// A Debian package built with dpkg-deb; throws when it fails.
void buildDeb(const std::filesystem::path& target, const DebProperties& properties);

// A PE32+ file with one section that only returns.
std::string minimalWindowsProgram();

// Signs `input` into `output` with the given certificate (Authenticode).
void signWindowsProgram(const std::filesystem::path& input, const std::filesystem::path& output,
                        const KeyAndCertificate& signer, const std::filesystem::path& workFolder);

std::string readWholeFile(const std::filesystem::path& path);
void writeWholeFile(const std::filesystem::path& path, const std::string& bytes);
std::string sha256Hex(const std::string& bytes);

}  // namespace ravelin::testing
