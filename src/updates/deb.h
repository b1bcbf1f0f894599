#pragma once
// The Debian package's own account of what it is: package name, version and
// architecture from the control file of its control archive, read through
// the held descriptor so that it is the file that was hashed.
#include <array>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "updates/package_file.h"

namespace ravelin::updates {

inline constexpr std::string_view kDebControlDiffers =
    "Debian-Paketname, Version oder Architektur stimmt nicht überein.";
inline constexpr std::string_view kDebPackageName = "ravelin";

// An ar archive, as every Debian package is.
inline constexpr std::array<unsigned char, 8> kDebMagic{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};

// The control archive and its control file are small; larger ones are no
// package of ours.
inline constexpr std::size_t kDebControlArchiveLimit = std::size_t{1} << 20;
inline constexpr std::size_t kDebControlFileLimit = std::size_t{64} << 10;

struct DebControl {
  std::string package;
  std::string version;
  std::string architecture;
};

// The fields of the package's control file; kDebControlDiffers when the file
// is no Debian package (first member "debian-binary" of format 2.x, then a
// control archive holding "control").
framework::Result<DebControl> readDebControl(const PackageFile& package);

// The control file names this product, `version` byte for byte and this
// build's architecture.
framework::Result<void> checkDebControl(const PackageFile& package, std::string_view version);

}  // namespace ravelin::updates
