#pragma once
// The Windows Installer properties a package must carry to be ours, this
// release and a per-user 64-bit German package. The database is opened
// through the held descriptor, so it is the file that was hashed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "updates/package_file.h"

namespace ravelin::updates {

inline constexpr std::string_view kMsiPropertiesDiffer =
    "MSI-Produkt, Version, Architektur oder Installationsbereich stimmt nicht überein.";
inline constexpr std::string_view kVersionBeyondInstallerLimits =
    "Update-Metadaten konnten nicht vertrauenswürdig geprüft werden.";

// The product's UpgradeCode, fixed for every release of the program.
inline constexpr std::string_view kUpgradeCode = "{5B7E2C41-9D3A-4F6B-8E12-C4A09F7D3B65}";
inline constexpr std::string_view kMsiProductName = "Ravelin";
inline constexpr std::string_view kMsiManufacturer = "Larkmoor";
inline constexpr std::string_view kMsiTemplate = "x64;1031";

// The installer's buffers: 1,023 characters for a property, 127 for the template.
inline constexpr std::size_t kMsiPropertyLimit = 1023;
inline constexpr std::size_t kMsiTemplateLimit = 127;

// `version` is the release's version text, `parsed` its major, minor and patch.
framework::Result<void> checkMsiProperties(const PackageFile& package, std::string_view version,
                                           const std::array<std::uint32_t, 3>& parsed);

struct MsiDatabase;
// "" when the Property table has no such row.
framework::Result<std::string> readMsiProperty(MsiDatabase& database, std::string_view name);

}  // namespace ravelin::updates
