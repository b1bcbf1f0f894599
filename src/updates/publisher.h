#pragma once
// What binds a downloaded package to its offer and its maker: size and
// SHA-256 with the file format's first bytes, the origin marker written at
// download and read back before the start, and the Authenticode signer.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/confined_process.h"
#include "framework/result.h"
#include "updates/package_file.h"

namespace ravelin::updates {

// An OLE compound file (Windows Installer package) and a Windows program file.
inline constexpr std::array<unsigned char, 8> kMsiMagic{0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::array<unsigned char, 2> kExeMagic{'M', 'Z'};

inline constexpr std::string_view kPackageUnreadable = "Updatepaket ist nicht lesbar.";
inline constexpr std::string_view kPackageSizeDiffers = "Updatepaket hat eine abweichende Größe.";
inline constexpr std::string_view kPackageDigestOrFormat =
    "Größe, SHA-256 oder Windows-Dateiformat des Updates ist ungültig.";
// The same for a package that is no Windows file.
inline constexpr std::string_view kPackageDigestOrFileFormat =
    "Größe, SHA-256 oder Dateiformat des Updates ist ungültig.";
inline constexpr std::string_view kOriginUrlInvalid = "Ungültige Downloadherkunft.";
inline constexpr std::string_view kOriginNotWritten =
    "Internet-Herkunft des Updatepakets konnte nicht erhalten werden.";
inline constexpr std::string_view kOriginMissing = "Internet-Herkunft des Updatepakets fehlt.";
inline constexpr std::string_view kOriginDiffers =
    "Internet-Herkunft des Updatepakets stimmt nicht überein.";

// The origin marker lives in extended attributes: the freedesktop origin
// address, and the Windows zone record's exact text in one of our own.
inline constexpr const char* kOriginUrlAttribute = "user.xdg.origin.url";
inline constexpr const char* kZoneRecordAttribute = "user.ravelin.zone-identifier";
inline constexpr std::size_t kZoneRecordReadLimit = 2049;

// Reads through the held descriptor from the start, in 64 KiB pieces. A
// wrong size, digest or format fails with `formatFailure`.
framework::Result<void> hashAndSniff(const PackageFile& package, std::uint64_t size,
                                     std::string_view sha256, std::span<const unsigned char> magic,
                                     std::string_view formatFailure = kPackageDigestOrFormat);

// "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=<url>\r\n"
std::string zoneIdentifierText(std::string_view url);
framework::Result<void> writeZoneIdentifier(const std::filesystem::path& path,
                                            std::string_view url);
framework::Result<void> checkZoneIdentifier(const PackageFile& package, std::string_view url);

// --- Authenticode ---------------------------------------------------------

inline constexpr std::string_view kPublishersMissing =
    "Update-Publisher sind noch nicht eingerichtet.";
inline constexpr std::string_view kSignatureCheckUnavailable =
    "Windows-Signaturprüfung ist nicht verfügbar.";
inline constexpr std::string_view kSignatureCheckNotStarted =
    "Windows-Signaturprüfung konnte nicht gestartet werden.";
inline constexpr std::string_view kSignatureCheckUnfinished =
    "Windows-Signaturprüfung wurde nicht erfolgreich abgeschlossen.";
inline constexpr std::string_view kSignatureNotConfirmed =
    "Windows hat die Updatesignatur nicht bestätigt.";
inline constexpr std::string_view kSignatureOutputMissing = "Signaturausgabe fehlt.";
inline constexpr std::string_view kSignatureOutputTooLong = "Signaturausgabe ist ungültig.";
inline constexpr std::string_view kSignatureOutputInvalid = "Windows-Signaturausgabe ist ungültig.";
inline constexpr std::string_view kSignerNotApproved =
    "Windows-Signatur oder freigegebener Herausgeber stimmt nicht überein.";

// An approved signer, as the configuration names it.
struct SignerIdentity {
  std::string subject;
  std::string certificateSha256;
};

// The four members the signature check reports.
struct Authenticode {
  std::string status;             // "Valid" when the signature and its chain hold
  std::string signatureType;      // "Authenticode", or "None" without a signature
  std::string subject;            // the signer certificate's subject, "" without one
  std::string certificateSha256;  // of its encoded bytes, lower-case hex, "" without one
};

// Where the signature check runs and which roots it trusts. The program
// uses the defaults; only tests put in a root of their own.
struct SignatureCheck {
  std::filesystem::path verifier = "/usr/bin/osslsigncode";
  std::filesystem::path trustedRoots = "/etc/ssl/certs/ca-certificates.crt";
  std::chrono::milliseconds deadline{45000};
  // Tests only: this set-up step of the confined verifier fails.
  framework::ConfineStep failAt = framework::ConfineStep::None;
};

// The signer of a Windows program file through the held descriptor: the
// certificate table's PKCS #7 signer, or all-empty members with the type
// "None" when the file carries no signature.
Authenticode readAuthenticodeSigner(const PackageFile& package);

framework::Result<void> checkAuthenticode(const PackageFile& package,
                                          std::span<const SignerIdentity> publishers,
                                          const SignatureCheck& check = {});

}  // namespace ravelin::updates
