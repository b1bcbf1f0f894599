// The checks that bind a downloaded package to its offer: digest and first
// bytes, the origin marker, the installer properties, the Authenticode
// signer, and that all of them read the file that was hashed.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_folder.h"
#include "test_packages.h"
#include "test_pki.h"
#include "updates/confined_child.h"
#include "updates/msi.h"
#include "updates/package_file.h"
#include "updates/publisher.h"

namespace ravelin::updates {
namespace {

using testing::buildMsi;
using testing::MsiProperties;
using testing::readWholeFile;
using testing::sha256Hex;
using testing::writeWholeFile;

constexpr const char* kUrl = "https://updates.example.org/packages/abc.msi";

std::string msiBytes(const TempFolder& folder, const MsiProperties& properties = {}) {
  const auto path = folder.path() / "built.msi";
  buildMsi(path, properties);
  return readWholeFile(path);
}

PackageFile lockOrFail(const std::filesystem::path& path) {
  auto locked = lockPackageFile(path);
  if (!locked) {
    ADD_FAILURE() << locked.error();
    return {};
  }
  return std::move(locked).value();
}

struct HashCase {
  const char* name;
  std::string content;
  std::int64_t sizeDelta;  // added to the content's length for the signed size
  bool digestOfOther;
  bool msi;
  std::string_view expected;  // "" for success
};

class HashAndSniff : public ::testing::TestWithParam<HashCase> {};

TEST_P(HashAndSniff, BindsSizeDigestAndFormat) {
  const HashCase& c = GetParam();
  TempFolder folder;
  const auto path = folder.path() / "package";
  writeWholeFile(path, c.content);
  const PackageFile package = lockOrFail(path);
  const auto size =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(c.content.size()) + c.sizeDelta);
  const std::string digest = c.digestOfOther ? sha256Hex(c.content + "x") : sha256Hex(c.content);
  auto result = c.msi ? hashAndSniff(package, size, digest, kMsiMagic)
                      : hashAndSniff(package, size, digest, kExeMagic);
  if (c.expected.empty()) {
    EXPECT_TRUE(result.ok()) << result.error();
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.expected);
  }
}

const std::string kMsiHead("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest of an installer", 30);
const std::string kExeHead = "MZ" + std::string(200000, 'p');  // spans several pieces

INSTANTIATE_TEST_SUITE_P(
    Cases, HashAndSniff,
    ::testing::Values(
        HashCase{"msi", kMsiHead, 0, false, true, ""},
        HashCase{"exe_of_several_pieces", kExeHead, 0, false, false, ""},
        HashCase{"wrong_digest", kMsiHead, 0, true, true, kPackageDigestOrFormat},
        HashCase{"msi_offer_with_program_file", kExeHead, 0, false, true, kPackageDigestOrFormat},
        HashCase{"file_larger_than_signed", kExeHead, -1, false, false, kPackageSizeDiffers},
        HashCase{"file_smaller_than_signed", kExeHead, 1, false, false, kPackageDigestOrFormat},
        HashCase{"shorter_than_magic", std::string("\xD0\xCF", 2), 0, false, true,
                 kPackageDigestOrFormat},
        HashCase{"empty", "", 0, false, false, kPackageDigestOrFormat}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PackageFile, SwappedAfterHashingIsRefusedByEveryLaterCheck) {
  TempFolder folder;
  const auto path = folder.path() / "setup.msi";
  const std::string good = msiBytes(folder);
  writeWholeFile(path, good);
  ASSERT_TRUE(writeZoneIdentifier(path, kUrl).ok());
  const PackageFile package = lockOrFail(path);
  ASSERT_TRUE(hashAndSniff(package, good.size(), sha256Hex(good), kMsiMagic).ok());

  // Another file, same bytes and marker, moved into its place.
  const auto other = folder.path() / "other.msi";
  writeWholeFile(other, good);
  ASSERT_TRUE(writeZoneIdentifier(other, kUrl).ok());
  std::filesystem::rename(other, path);

  EXPECT_EQ(hashAndSniff(package, good.size(), sha256Hex(good), kMsiMagic).error().message,
            kPackageNotLockable);
  EXPECT_EQ(checkZoneIdentifier(package, kUrl).error().message, kPackageNotLockable);
  EXPECT_EQ(checkMsiProperties(package, "1.2.3", {1, 2, 3}).error().message, kPackageNotLockable);
  EXPECT_EQ(package.ensureUnchanged().error().message, kPackageNotLockable);
}

TEST(PackageFile, LockedFileIsReadOnlyAndNoLinkIsFollowed) {
  TempFolder folder;
  const auto path = folder.path() / "setup.exe";
  writeWholeFile(path, "MZ");
  const PackageFile package = lockOrFail(path);
  const auto perms = std::filesystem::status(path).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
  std::filesystem::create_symlink(path, folder.path() / "link.exe");
  EXPECT_EQ(lockPackageFile(folder.path() / "link.exe").error().message, kPackageNotLockable);
  EXPECT_EQ(lockPackageFile(folder.path() / "missing.exe").error().message, kPackageNotLockable);
}

TEST(ZoneIdentifier, TextIsTheInternetZoneRecord) {
  EXPECT_EQ(zoneIdentifierText("https://a.example/p.msi"),
            "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://a.example/p.msi\r\n");
}

struct ZoneCase {
  const char* name;
  const char* attribute;  // nullptr: remove both
  std::string value;
  std::string_view expected;
};

class ZoneIdentifierCheck : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneIdentifierCheck, ReadsBackExactlyWhatWasWritten) {
  const ZoneCase& c = GetParam();
  TempFolder folder;
  const auto path = folder.path() / "setup.msi";
  writeWholeFile(path, "x");
  ASSERT_TRUE(writeZoneIdentifier(path, kUrl).ok());
  if (c.attribute == nullptr) {
    removexattr(path.c_str(), kZoneRecordAttribute);
    removexattr(path.c_str(), kOriginUrlAttribute);
  } else if (!c.value.empty()) {
    ASSERT_EQ(setxattr(path.c_str(), c.attribute, c.value.data(), c.value.size(), 0), 0);
  }
  const PackageFile package = lockOrFail(path);
  auto result = checkZoneIdentifier(package, kUrl);
  if (c.expected.empty()) {
    EXPECT_TRUE(result.ok()) << result.error();
  } else {
    EXPECT_EQ(result.error().message, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZoneIdentifierCheck,
    ::testing::Values(
        ZoneCase{"unchanged", kZoneRecordAttribute, "", ""},
        ZoneCase{"removed", nullptr, "", kOriginMissing},
        ZoneCase{"other_zone", kZoneRecordAttribute,
                 "[ZoneTransfer]\r\nZoneId=2\r\nHostUrl=" + std::string(kUrl) + "\r\n",
                 kOriginDiffers},
        ZoneCase{"added_line", kZoneRecordAttribute,
                 zoneIdentifierText(kUrl) + "ReferrerUrl=https://a.example/\r\n", kOriginDiffers},
        ZoneCase{"changed_address", kZoneRecordAttribute,
                 zoneIdentifierText("https://updates.example.org/packages/abd.msi"),
                 kOriginDiffers},
        ZoneCase{"longer_than_read", kZoneRecordAttribute, std::string(3000, 'z'), kOriginDiffers},
        ZoneCase{"origin_address_changed", kOriginUrlAttribute, "https://evil.example/",
                 kOriginDiffers}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ZoneIdentifier, LineBreakInTheAddressIsRefusedBeforeWriting) {
  TempFolder folder;
  const auto path = folder.path() / "setup.msi";
  writeWholeFile(path, "x");
  EXPECT_EQ(writeZoneIdentifier(path, "https://a.example/\r\nZoneId=0").error().message,
            kOriginUrlInvalid);
  EXPECT_EQ(writeZoneIdentifier(path, "https://a.example/\n").error().message, kOriginUrlInvalid);
  EXPECT_EQ(writeZoneIdentifier(folder.path() / "missing", kUrl).error().message,
            kOriginNotWritten);
}

struct MsiCase {
  const char* name;
  MsiProperties properties;
  std::string version;
  std::array<std::uint32_t, 3> parsed;
  std::string_view expected;
};

class MsiPropertyCheck : public ::testing::TestWithParam<MsiCase> {};

TEST_P(MsiPropertyCheck, RequiresOurProductThisVersionPerUser64Bit) {
  const MsiCase& c = GetParam();
  TempFolder folder;
  const auto path = folder.path() / "setup.msi";
  buildMsi(path, c.properties);
  const PackageFile package = lockOrFail(path);
  auto result = checkMsiProperties(package, c.version, c.parsed);
  if (c.expected.empty()) {
    EXPECT_TRUE(result.ok()) << result.error();
  } else {
    EXPECT_EQ(result.error().message, c.expected);
  }
}

MsiProperties with(void (*change)(MsiProperties&)) {
  MsiProperties properties;
  change(properties);
  return properties;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MsiPropertyCheck,
    ::testing::Values(MsiCase{"ours", {}, "1.2.3", {1, 2, 3}, ""},
                      MsiCase{"all_users",
                              with([](MsiProperties& p) { p.allUsers = "1"; }),
                              "1.2.3",
                              {1, 2, 3},
                              kMsiPropertiesDiffer},
                      MsiCase{"intel_template",
                              with([](MsiProperties& p) { p.templateText = "Intel;1031"; }),
                              "1.2.3",
                              {1, 2, 3},
                              kMsiPropertiesDiffer},
                      MsiCase{"english_template",
                              with([](MsiProperties& p) { p.templateText = "x64;1033"; }),
                              "1.2.3",
                              {1, 2, 3},
                              kMsiPropertiesDiffer},
                      MsiCase{"four_part_version",
                              with([](MsiProperties& p) { p.productVersion = "1.2.3.0"; }),
                              "1.2.3",
                              {1, 2, 3},
                              kMsiPropertiesDiffer},
                      MsiCase{"other_upgrade_code",
                              with([](MsiProperties& p) {
                                p.upgradeCode = "{5b7e2c41-9d3a-4f6b-8e12-c4a09f7d3b65}";
                              }),
                              "1.2.3",
                              {1, 2, 3},
                              kMsiPropertiesDiffer},
                      MsiCase{"other_product",
                              with([](MsiProperties& p) { p.productName = "Ravelin Pro"; }),
                              "1.2.3",
                              {1, 2, 3},
                              kMsiPropertiesDiffer},
                      MsiCase{"other_maker",
                              with([](MsiProperties& p) { p.manufacturer = "larkmoor"; }),
                              "1.2.3",
                              {1, 2, 3},
                              kMsiPropertiesDiffer},
                      MsiCase{"largest_installer_version",
                              with([](MsiProperties& p) { p.productVersion = "255.255.65535"; }),
                              "255.255.65535",
                              {255, 255, 65535},
                              ""},
                      MsiCase{"major_beyond_installer",
                              with([](MsiProperties& p) { p.productVersion = "256.0.0"; }),
                              "256.0.0",
                              {256, 0, 0},
                              kVersionBeyondInstallerLimits},
                      MsiCase{"patch_beyond_installer",
                              with([](MsiProperties& p) { p.productVersion = "1.0.65536"; }),
                              "1.0.65536",
                              {1, 0, 65536},
                              kVersionBeyondInstallerLimits}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MsiPropertyCheck, AFileThatIsNoInstallerDatabaseIsRefused) {
  TempFolder folder;
  const auto path = folder.path() / "setup.msi";
  writeWholeFile(path, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  const PackageFile package = lockOrFail(path);
  EXPECT_EQ(checkMsiProperties(package, "1.2.3", {1, 2, 3}).error().message, kMsiPropertiesDiffer);
}

// --- Authenticode --------------------------------------------------------

class AuthenticodeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    roots_ = folder_.path() / "roots.pem";
    writeWholeFile(roots_, authority_.rootPem());
    check_.trustedRoots = roots_;
    unsigned_ = folder_.path() / "plain.exe";
    writeWholeFile(unsigned_, testing::minimalWindowsProgram());
    signer_ = authority_.issueCodeSigning("Larkmoor Release", "Larkmoor");
    signed_ = folder_.path() / "setup.exe";
    testing::signWindowsProgram(unsigned_, signed_, signer_, folder_.path());
    approved_ = {SignerIdentity{"CN=Larkmoor Release, O=Larkmoor",
                                testing::certificateSha256(signer_.certificatePem)}};
  }

  std::filesystem::path script(const std::string& name, const std::string& body) {
    const auto path = folder_.path() / name;
    writeWholeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  TempFolder folder_;
  testing::TestCertificateAuthority authority_;
  testing::KeyAndCertificate signer_;
  std::filesystem::path roots_;
  std::filesystem::path unsigned_;
  std::filesystem::path signed_;
  std::vector<SignerIdentity> approved_;
  SignatureCheck check_;
};

TEST_F(AuthenticodeCheck, ReadsTheSignerOfTheHeldFile) {
  const PackageFile package = lockOrFail(signed_);
  const Authenticode signer = readAuthenticodeSigner(package);
  EXPECT_EQ(signer.signatureType, "Authenticode");
  EXPECT_EQ(signer.subject, "CN=Larkmoor Release, O=Larkmoor");
  EXPECT_EQ(signer.certificateSha256, approved_[0].certificateSha256);
  const PackageFile plain = lockOrFail(unsigned_);
  const Authenticode none = readAuthenticodeSigner(plain);
  EXPECT_EQ(none.signatureType, "None");
  EXPECT_EQ(none.subject, "");
  EXPECT_EQ(none.certificateSha256, "");
}

TEST_F(AuthenticodeCheck, AcceptsAnApprovedSignerWithATrustedChain) {
  const PackageFile package = lockOrFail(signed_);
  auto result = checkAuthenticode(package, approved_, check_);
  EXPECT_TRUE(result.ok()) << result.error();
}

TEST_F(AuthenticodeCheck, RefusesWhatIsNotExactlyAnApprovedSigner) {
  const PackageFile package = lockOrFail(signed_);
  const PackageFile plain = lockOrFail(unsigned_);
  const std::string digest = approved_[0].certificateSha256;
  EXPECT_EQ(checkAuthenticode(plain, approved_, check_).error().message, kSignerNotApproved);
  const std::vector<SignerIdentity> otherDigest{{approved_[0].subject, std::string(64, 'a')}};
  EXPECT_EQ(checkAuthenticode(package, otherDigest, check_).error().message, kSignerNotApproved);
  const std::vector<SignerIdentity> otherCase{{"CN=larkmoor release, O=Larkmoor", digest}};
  EXPECT_EQ(checkAuthenticode(package, otherCase, check_).error().message, kSignerNotApproved);
  // A signature whose root is not trusted is no valid signature.
  SignatureCheck systemRoots;
  EXPECT_EQ(checkAuthenticode(package, approved_, systemRoots).error().message, kSignerNotApproved);
  EXPECT_EQ(checkAuthenticode(package, {}, check_).error().message, kPublishersMissing);
}

TEST_F(AuthenticodeCheck, TheVerifierRunsConfinedAndBounded) {
  const PackageFile package = lockOrFail(signed_);
  SignatureCheck check = check_;
  check.verifier = folder_.path() / "missing-verifier";
  EXPECT_EQ(checkAuthenticode(package, approved_, check).error().message,
            kSignatureCheckUnavailable);

  check.verifier = script("hangs", "exec sleep 60");
  check.deadline = std::chrono::milliseconds(300);
  EXPECT_EQ(checkAuthenticode(package, approved_, check).error().message,
            kSignatureCheckUnfinished);

  check.deadline = std::chrono::milliseconds(20000);
  check.verifier = script("talks", "exec head -c 16385 /dev/zero");
  EXPECT_EQ(checkAuthenticode(package, approved_, check).error().message, kSignatureOutputTooLong);
  check.verifier = script("talks-less", "exec head -c 16384 /dev/zero");
  EXPECT_TRUE(checkAuthenticode(package, approved_, check).ok());

  check.verifier = script("dies", "kill -KILL $$");
  EXPECT_EQ(checkAuthenticode(package, approved_, check).error().message, kSignatureNotConfirmed);
}

TEST(ConfinedChild, MayNotStartProcessesOfItsOwn) {
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", "exec /bin/echo confined"};
  ChildOutcome outcome = runConfinedChild(request);
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "confined\n");

  request.arguments = {"-c", "/bin/echo forked"};
  outcome = runConfinedChild(request);
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "");
}

// Every set-up step that fails keeps the program from running: it is "not
// started", and the check refuses the package.
TEST(ConfinedChild, EveryFailedSetUpStepKeepsTheProgramFromRunning) {
  using framework::ConfineStep;
  ChildRequest request;
  request.program = "/bin/echo";
  request.arguments = {"ran"};
  ASSERT_EQ(runConfinedChild(request).output, "ran\n");
  for (const ConfineStep step :
       {ConfineStep::Session, ConfineStep::ParentDeath, ConfineStep::Signals, ConfineStep::Handles,
        ConfineStep::Limits, ConfineStep::WorkingFolder, ConfineStep::NoNewPrivileges,
        ConfineStep::FileDomain, ConfineStep::SystemCalls}) {
    request.failAt = step;
    const ChildOutcome outcome = runConfinedChild(request);
    EXPECT_FALSE(outcome.started) << static_cast<int>(step);
    EXPECT_EQ(outcome.output, "") << static_cast<int>(step);
  }
}

// On a kernel without Landlock the verifier runs through bubblewrap's namespaces.
TEST_F(AuthenticodeCheck, AcceptsAndRefusesTheSameInNamespacesOfItsOwn) {
  if (access("/usr/bin/bwrap", X_OK) != 0) {
    GTEST_SKIP() << "bubblewrap (Debian's bubblewrap) is not installed";
  }
  framework::useLandlockForTests(false);
  const PackageFile package = lockOrFail(signed_);
  const PackageFile plain = lockOrFail(unsigned_);
  const auto accepted = checkAuthenticode(package, approved_, check_);
  const auto refused = checkAuthenticode(plain, approved_, check_);
  SignatureCheck failing = check_;
  failing.failAt = framework::ConfineStep::Limits;
  const auto notStarted = checkAuthenticode(package, approved_, failing);
  framework::useLandlockForTests(true);
  EXPECT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ(refused.error().message, kSignerNotApproved);
  EXPECT_EQ(notStarted.error().message, kSignatureCheckNotStarted);
}

TEST_F(AuthenticodeCheck, AFailedSetUpStepRefusesThePackage) {
  const PackageFile package = lockOrFail(signed_);
  SignatureCheck check = check_;
  check.failAt = framework::ConfineStep::SystemCalls;
  EXPECT_EQ(checkAuthenticode(package, approved_, check).error().message,
            kSignatureCheckNotStarted);
  check.failAt = framework::ConfineStep::FileDomain;
  EXPECT_EQ(checkAuthenticode(package, approved_, check).error().message,
            kSignatureCheckNotStarted);
}

// Nothing of the host's environment, no network, nothing writable, no home.
TEST(ConfinedChild, RunsWithoutTheHostsEnvironmentNetworkOrWrites) {
  TempFolder home;
  writeWholeFile(home.path() / "secret", "secret");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus",
         1);  // NOLINT(concurrency-mt-unsafe)
  ChildRequest request;
  request.program = "/usr/bin/env";
  ChildOutcome outcome = runConfinedChild(request);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(outcome.output, "PATH=/usr/bin:/bin\n");
  request.program = "/bin/sh";
  request.arguments = {"-c", "echo x > '" + (home.path() / "dropped").string() + "' || exec cat '" +
                                 (home.path() / "secret").string() + "'"};
  outcome = runConfinedChild(request);
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.output, "");
  EXPECT_FALSE(std::filesystem::exists(home.path() / "dropped"));
}

TEST(ConfinedChild, SeesOnlyItsStandardHandlesAndTheSharedFile) {
  TempFolder folder;
  writeWholeFile(folder.path() / "shared", "held");
  const PackageFile shared = lockOrFail(folder.path() / "shared");
  ChildRequest request;
  request.program = "/bin/ls";
  request.arguments = {"/proc/self/fd"};
  request.sharedDescriptor = shared.descriptor();
  const ChildOutcome outcome = runConfinedChild(request);
  // 0, 1, 2, the shared file as 3, and the folder ls reads.
  EXPECT_EQ(outcome.output, "0\n1\n2\n3\n4\n");
  request.program = "/bin/cat";
  request.arguments = {"/dev/fd/3"};
  EXPECT_EQ(runConfinedChild(request).output, "held");
  request.program = "/nonexistent/program";
  EXPECT_FALSE(runConfinedChild(request).started);
}

}  // namespace
}  // namespace ravelin::updates
