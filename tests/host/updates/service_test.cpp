// The update service against a local HTTPS update server whose offers are
// signed per request: the kept offer through check, prepare and start, the
// one-operation rule, and the package checked again before its start.
#include "updates/service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "temp_folder.h"
#include "test_packages.h"
#include "test_update_server.h"
#include "updates/deb.h"
#include "updates/msi.h"
#include "updates/offer_request.h"
#include "updates/sequence_store.h"

namespace ravelin::updates {
namespace {

using framework::Result;
using testing::makeReply;
using testing::OfferedPackage;
using testing::TestReply;
using testing::TestUpdateServer;

// Takes one Service through check, prepare and start against a local update server and compares
// the errors, the download folders and the recorded installer calls. A check keeps an offer, a
// prepare turns it into a downloaded package, and a start hands that package to the installer;
// failed steps use up what was kept, so the tests check again before they go on. The fixture
// replaces the clock and the installer, which lets a test expire an offer or swap a file at a
// chosen clock reading. Tests on SignedKind run for the MSI and the Debian kind, and the later
// fixtures add the cases of a single kind.
constexpr const char* kVersion = "0.1.3";

// The arguments of one installer call as the recording installer received them, so a test can
// compare them after the start.
struct InstallerCall {
  std::string kind;
  void* window = nullptr;
  std::string path;
  std::string url;
  std::int64_t expiry = 0;
};

// Holds the server, the service and the replaceable parts of one test. The kind given to the
// constructor decides the server's configuration, and with it which package SetUp builds.
class UpdateService : public ::testing::Test {
 protected:
  explicit UpdateService(std::string kind = "vkz-signed-msi") : server_(std::move(kind)) {}

  // The configuration has to come from the server first, since its package kind selects the
  // builder. The authenticode kind falls into the MSI branch too, so its tests offer their own
  // program instead.
  void SetUp() override {
    config_ = server_.config();
    context_.runningVersion = kVersion;
    context_.updatesFolder = folder_.path() / "updates-v1";
    context_.trust.tls.extraRootsPem = server_.rootPem();
    // The real time, moved far on from reading `lateFrom_` of an operation
    // on; `onReading_` may act at each reading first.
    context_.clock = [this] {
      // Readings count from 1. The hook runs before the time is worked out, so what it changes
      // already applies to this reading.
      const int reading = ++readings_;
      if (onReading_) {
        onReading_(reading);
      }
      // With lateFrom_ at 3, readings 1 and 2 give the real time, and the third and later ones
      // give a time 100000 seconds ahead, past the end of the test offers.
      return systemClockSeconds() + (lateFrom_ > 0 && reading >= lateFrom_ ? 100000 : 0);
    };
    if (config_.packageKind == kPackageKindSignedDeb) {
      testing::buildDeb(folder_.path() / "built.deb", {});
      package_.bytes = testing::readWholeFile(folder_.path() / "built.deb");
    } else {
      testing::buildMsi(folder_.path() / "built.msi", {});
      package_.bytes = testing::readWholeFile(folder_.path() / "built.msi");
    }
    server_.offer(package_);
    // Records the call and reports success without running anything. A test may assign another
    // function before start(), which passes on whatever installer_ holds then.
    installer_ = [this](const std::string& kind, void* window, const std::string& path,
                        const std::string& url, std::int64_t expiry) -> Result<void> {
      calls_.push_back({kind, window, path, url, expiry});
      return {};
    };
  }

  // Unlike prepare() and start(), this does not reset the count of clock readings.
  Result<UpdateStatus> check() { return checkOperation(service_, config_, context_); }
  Result<UpdateStatus> prepare(const std::string& releaseId = "ravelin-1.2.3") {
    // Counting starts again for this operation, so lateFrom_ and the hook refer to its own
    // readings and not to those of an earlier check.
    readings_ = 0;
    ProgressClock clock;
    return prepareOperation(service_, config_, context_, releaseId, clock,
                            [this](const UpdateProgress& p) { progress_.push_back(p); });
  }
  Result<void> start(const std::string& releaseId = "ravelin-1.2.3") {
    readings_ = 0;
    // The address of window_ serves as a window handle that is only compared, not used as a
    // window.
    return startOperation(service_, config_, context_, releaseId, &window_, installer_);
  }

  // The package file's name in its download folder.
  [[nodiscard]] std::string fileName() const {
    // Holds for the two signed kinds only; an authenticode package is stored as setup.exe.
    return config_.packageKind == kPackageKindSignedDeb ? "ravelin.deb" : "setup.msi";
  }
  // The two signed kinds report a wrong digest or file format with different texts, so shared
  // tests ask here for the expected one.
  [[nodiscard]] std::string_view formatFailure() const {
    return config_.packageKind == kPackageKindSignedDeb ? kPackageDigestOrFileFormat
                                                        : kPackageDigestOrFormat;
  }

  // A missing updates folder gives an empty list, because the error code keeps the iterator from
  // throwing. The order is unspecified, so index 0 is meaningful only while a single download
  // folder exists.
  std::vector<std::filesystem::path> downloadFolders() const {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(context_.updatesFolder, ignored)) {
      if (entry.path().filename().string().starts_with("download-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  TempFolder folder_;
  TestUpdateServer server_;
  Config config_;
  OperationContext context_;
  Service service_;
  OfferedPackage package_;
  std::vector<UpdateProgress> progress_;
  std::vector<InstallerCall> calls_;
  InstallerStartFunction installer_;
  int window_ = 0;
  // Atomic because an operation can read the clock on another thread, as the check started with
  // std::async does.
  std::atomic<int> readings_{0};
  int lateFrom_ = 0;  // 0: never late
  std::function<void(int)> onReading_;
};

// The tests that hold for both signed kinds run for each.
class SignedKind : public UpdateService, public ::testing::WithParamInterface<const char*> {
 protected:
  // The test parameter is already set when the fixture is constructed, so the kind can go straight
  // to the base class.
  SignedKind() : UpdateService(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Kinds, SignedKind, ::testing::Values("vkz-signed-msi", "vkz-signed-deb"),
                         [](const auto& row) {
                           // Compared as std::string, since comparing two const char* values would
                           // compare addresses.
                           return std::string(row.param) == "vkz-signed-deb" ? "Deb" : "Msi";
                         });

TEST_P(SignedKind, KeptOfferMovesThroughCheckPrepareAndStart) {
  // Nothing kept at start-up.
  EXPECT_EQ(prepare().error().message, kCheckFirst);
  // Both steps fail without an earlier check, but with different messages: prepare asks for a
  // check, start says that nothing is ready.
  EXPECT_EQ(start().error().message, kNothingReady);

  auto checked = check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(checked->state, UpdateState::Available);
  ASSERT_TRUE(checked->offer.has_value());
  EXPECT_EQ(checked->offer->releaseId, "ravelin-1.2.3");
  EXPECT_EQ(checked->offer->size, package_.bytes.size());

  // Start before prepare consumes the offer.
  EXPECT_EQ(start().error().message, kDownloadFirst);
  EXPECT_EQ(prepare().error().message, kCheckFirst);

  ASSERT_TRUE(check().ok());
  auto prepared = prepare();
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(prepared->state, UpdateState::Ready);
  EXPECT_EQ(prepared->offer->version, "1.2.3");
  ASSERT_EQ(downloadFolders().size(), 1U);
  // Remembered before the start, so that the path given to the installer can be compared with the
  // folder the prepare made.
  const auto folder = downloadFolders()[0];
  ASSERT_FALSE(progress_.empty());
  // The last progress report has to cover the whole package, with received equal to total.
  EXPECT_EQ(progress_.back().received, package_.bytes.size());
  EXPECT_EQ(progress_.back().total, package_.bytes.size());

  auto started = start();
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_EQ(calls_.size(), 1U);
  EXPECT_EQ(calls_[0].kind, GetParam());
  EXPECT_EQ(calls_[0].window, &window_);
  EXPECT_EQ(calls_[0].path, (folder / fileName()).string());
  EXPECT_EQ(calls_[0].url, server_.packageUrl());
  EXPECT_GT(calls_[0].expiry, 0);
  // The installer runs from the folder: it stays.
  EXPECT_TRUE(std::filesystem::exists(folder / fileName()));
  // A successful start uses up the prepared package as well, so a second start cannot run the same
  // one again.
  EXPECT_EQ(prepare().error().message, kCheckFirst);
  EXPECT_EQ(start().error().message, kNothingReady);
}

// The new check succeeds and brings the same release, yet the package already downloaded is
// deleted: a prepare is needed again.
TEST_P(SignedKind, ACheckDiscardsAPreparedPackage) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  ASSERT_EQ(downloadFolders().size(), 1U);
  ASSERT_TRUE(check().ok());
  EXPECT_TRUE(downloadFolders().empty());
}

TEST_P(SignedKind, NoReleaseIsCurrentAndLeavesNothingToPrepare) {
  server_.offer(std::nullopt);
  auto checked = check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(checked->state, UpdateState::Current);
  EXPECT_FALSE(checked->offer.has_value());
  // An answer without a release still leaves something for one prepare to use up: the first fails
  // on the release id, the second finds nothing and asks for a check.
  EXPECT_EQ(prepare().error().message, kOfferMismatch);
  EXPECT_EQ(prepare().error().message, kCheckFirst);
}

TEST_P(SignedKind, AnotherReleaseIdConsumesTheKeptOffer) {
  ASSERT_TRUE(check().ok());
  EXPECT_EQ(prepare("ravelin-1.2.4").error().message, kOfferMismatch);
  EXPECT_EQ(prepare().error().message, kCheckFirst);
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  // Release ids are compared with case. A wrong id at the start costs more than at the prepare, as
  // the downloaded package goes too.
  EXPECT_EQ(start("RAVELIN-1.2.3").error().message, kOfferMismatch);
  EXPECT_TRUE(downloadFolders().empty());
}

// Changing the key id makes the configuration unacceptable. Check and prepare then succeed with
// the state unconfigured, while start, which returns no status, reports the installation as
// locked. The empty request list shows that the server was not contacted.
TEST_F(UpdateService, UnacceptedConfigurationAsksNothing) {
  config_.metadataKeys[0].kid = "test-key";
  auto status = readUpdateStatus(config_, context_);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->state, UpdateState::Unconfigured);
  EXPECT_EQ(check()->state, UpdateState::Unconfigured);
  EXPECT_EQ(prepare()->state, UpdateState::Unconfigured);
  EXPECT_EQ(start().error().message, kInstallationLocked);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(statusJson(*status).dump(),
            R"({"state":"unconfigured","currentVersion":"0.1.3","offer":null,)"
            R"("installationEnabled":false,"verificationKind":"vkz-signed-msi",)"
            R"("testBuild":false,"portable":false})");
}

// A portable copy may learn of an update but not install it. The check still finds the offer, and
// installationEnabled is false before any check has run.
TEST_F(UpdateService, PortableChecksButNeverInstalls) {
  context_.portable = true;
  auto status = readUpdateStatus(config_, context_);
  EXPECT_EQ(statusJson(*status).dump(),
            R"({"state":"idle","currentVersion":"0.1.3","offer":null,)"
            R"("installationEnabled":false,"verificationKind":"vkz-signed-msi",)"
            R"("testBuild":false,"portable":true})");
  auto checked = check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(checked->state, UpdateState::Available);
  EXPECT_EQ(prepare().error().message, kInstallationLocked);
  EXPECT_EQ(start().error().message, kInstallationLocked);
}

TEST_F(UpdateService, StatusJsonCarriesTheOfferInItsOrder) {
  package_.notes = "Zeile \"eins\"";
  server_.offer(package_);
  auto checked = check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  // Compares the serialised text, so the order of the keys counts as well as their values. The
  // quotes in the notes have to come out escaped.
  EXPECT_EQ(statusJson(*checked).dump(),
            R"({"state":"available","currentVersion":"0.1.3","offer":{"releaseId":"ravelin-1.2.3",)"
            R"("version":"1.2.3","notes":"Zeile \"eins\"","size":)" +
                std::to_string(package_.bytes.size()) +
                R"(},"installationEnabled":true,"verificationKind":"vkz-signed-msi",)"
                R"("testBuild":false,"portable":false})");
}

TEST_P(SignedKind, OneOperationAtATimeWhileTheStatusStillAnswers) {
  std::promise<void> inRequest;
  std::promise<void> release;
  auto released = release.get_future().share();
  bool first = true;
  server_.onOfferRequest([&] {
    // Only the first request signals and blocks. A second set_value on the same promise would
    // throw, and a later request must not wait.
    if (std::exchange(first, false)) {
      inRequest.set_value();
      released.wait();
    }
  });
  auto running = std::async(std::launch::async, [this] { return check(); });
  // Once the server has the request, the check is surely running and holds the operation lock, so
  // the next three calls meet it without any timing guess.
  inRequest.get_future().wait();
  EXPECT_EQ(check().error().message, kOperationRunning);
  EXPECT_EQ(prepare().error().message, kOperationRunning);
  EXPECT_EQ(start().error().message, kOperationRunning);
  // Reading the status does not wait for the running operation and is not refused by it. It
  // reports idle even though a check is under way.
  EXPECT_EQ(readUpdateStatus(config_, context_)->state, UpdateState::Idle);
  // Has to come before running.get(), which would otherwise wait forever for a check that is
  // blocked in the server.
  release.set_value();
  auto answered = running.get();
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->state, UpdateState::Available);
  // The refused calls sent no offer request of their own.
  EXPECT_EQ(server_.offerRequests(), 1);
}

TEST_P(SignedKind, EveryStepSendsAFreshNonce) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  ASSERT_TRUE(start().ok());
  std::set<std::string> nonces;
  for (const auto& request : server_.requests()) {
    // The same server also delivers the package, and that request carries no nonce.
    if (request.path() != "/v1/products/ravelin/updates") {
      continue;
    }
    const std::string query = request.query();
    const std::string prefix =
        "channel=stable&platform=linux&arch=amd64&currentVersion=0.1.3&nonce=";
    ASSERT_TRUE(query.starts_with(prefix)) << query;
    // The nonce is 43 characters long and ends the query, so nothing follows it.
    EXPECT_EQ(query.size(), prefix.size() + 43);
    nonces.insert(query.substr(prefix.size()));
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("X-VKZ-Package-Kind"), GetParam());
  }
  // A set drops duplicates, so three entries mean that check, prepare and start each sent a
  // different nonce.
  EXPECT_EQ(nonces.size(), 3U);
}

// A plain function pointer, so the lambdas in the table cannot capture anything. The function
// edits the release object of the offer in place and may replace it with null.
struct ReleaseChange {
  const char* name;
  void (*change)(nlohmann::ordered_json&);
};

// Combines a package kind with one change to the release, so that every change is tried for both
// signed kinds.
class ChangedOffer : public UpdateService,
                     public ::testing::WithParamInterface<std::tuple<const char*, ReleaseChange>> {
 protected:
  ChangedOffer() : UpdateService(std::get<0>(GetParam())) {}
  [[nodiscard]] static ReleaseChange change() { return std::get<1>(GetParam()); }
};

// Prepare asks for the offer again and compares it with the kept one before it leaves a package
// behind. The refusal also uses up the kept offer.
TEST_P(ChangedOffer, BetweenCheckAndPrepareIsRefused) {
  ASSERT_TRUE(check().ok());
  server_.changeRelease(change().change);
  EXPECT_EQ(prepare().error().message, kOfferChanged);
  EXPECT_TRUE(downloadFolders().empty());
  EXPECT_EQ(prepare().error().message, kCheckFirst);
}

// Start makes the same comparison. By now a package is on disk, and it has to go, because the
// offer it was downloaded for no longer stands.
TEST_P(ChangedOffer, BetweenPrepareAndStartRemovesThePackage) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  server_.changeRelease(change().change);
  EXPECT_EQ(start().error().message, kOfferChanged);
  EXPECT_TRUE(downloadFolders().empty());
  EXPECT_TRUE(calls_.empty());
}

// Two kinds times three changes give six tests, with names such as Deb_notes or Msi_no_release.
INSTANTIATE_TEST_SUITE_P(
    Fields, ChangedOffer,
    ::testing::Combine(
        ::testing::Values("vkz-signed-msi", "vkz-signed-deb"),
        ::testing::Values(
            ReleaseChange{"notes",
                          [](nlohmann::ordered_json& r) { r["notes"] = "Andere Notizen"; }},
            ReleaseChange{"release_id",
                          [](nlohmann::ordered_json& r) { r["releaseId"] = "ravelin-1.2.3b"; }},
            ReleaseChange{"no_release", [](nlohmann::ordered_json& r) { r = nullptr; }})),
    [](const auto& row) {
      return std::string(std::get<0>(row.param) == std::string("vkz-signed-deb") ? "Deb_"
                                                                                 : "Msi_") +
             std::get<1>(row.param).name;
    });

// The package signature is compared as part of the release, so a different signature text is
// enough to refuse the kept offer.
TEST_P(SignedKind, AnotherPackageSignatureTextIsAChangedOffer) {
  ASSERT_TRUE(check().ok());
  server_.resignPackage();
  EXPECT_EQ(prepare().error().message, kOfferChanged);
}

TEST_P(SignedKind, TheStartChecksTheFileAgain) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  const auto path = downloadFolders()[0] / fileName();
  // The file's bytes stay the same; only the record of where it came from is removed. That alone
  // stops the start and deletes the folder.
  ASSERT_EQ(removexattr(path.c_str(), kZoneRecordAttribute), 0);
  EXPECT_EQ(start().error().message, kOriginMissing);
  EXPECT_TRUE(downloadFolders().empty());

  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  const auto again = downloadFolders()[0] / fileName();
  // The expected record with one more line. Looking only for the expected text would accept it, so
  // the start has to compare the whole record.
  const std::string record = zoneIdentifierText(server_.packageUrl()) + "ZoneId=0\r\n";
  // Flag 0 replaces the attribute that the prepare has already written.
  ASSERT_EQ(setxattr(again.c_str(), kZoneRecordAttribute, record.data(), record.size(), 0), 0);
  EXPECT_EQ(start().error().message, kOriginDiffers);
  EXPECT_TRUE(calls_.empty());
}

// The replacement has the same bytes and a proper origin record, so neither check can tell it
// apart. The start still refuses it because it is another file than the one prepared.
TEST_P(SignedKind, APackageSwappedAfterThePrepareIsNotStarted) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  const auto path = downloadFolders()[0] / fileName();
  const auto other = folder_.path() / "other";
  testing::writeWholeFile(other, package_.bytes);
  ASSERT_TRUE(writeZoneIdentifier(other, server_.packageUrl()).ok());
  // Both paths lie under the same temporary folder, so this is a plain rename that puts the new
  // file in place in one step and keeps its attribute.
  std::filesystem::rename(other, path);
  EXPECT_EQ(start().error().message, kPackageNotLockable);
  EXPECT_TRUE(calls_.empty());
}

TEST_P(SignedKind, WrongBytesOrAProgramFileAreNoInstallerPackage) {
  ASSERT_TRUE(check().ok());
  std::string other = package_.bytes;
  // Flips one bit and keeps the length, so the size cannot give it away and only the digest can.
  other[other.size() / 2] ^= 1;
  server_.servePackageBytes(other);
  EXPECT_EQ(prepare().error().message, formatFailure());
  EXPECT_TRUE(downloadFolders().empty());

  // MZ opens a Windows program file. The offer is now made for these very bytes, so the digest
  // fits and the file format is what fails.
  package_.bytes = "MZ" + package_.bytes.substr(2);
  server_.offer(package_);
  ASSERT_TRUE(check().ok());
  EXPECT_EQ(prepare().error().message, formatFailure());
  EXPECT_TRUE(downloadFolders().empty());
}

TEST_F(UpdateService, MsiPropertiesMustMatchTheRelease) {
  testing::MsiProperties properties;
  properties.productVersion = "1.2.3.0";
  testing::buildMsi(folder_.path() / "other.msi", properties);
  package_.bytes = testing::readWholeFile(folder_.path() / "other.msi");
  server_.offer(package_);
  ASSERT_TRUE(check().ok());
  EXPECT_EQ(prepare().error().message, kMsiPropertiesDiffer);
  EXPECT_TRUE(downloadFolders().empty());
}

TEST_P(SignedKind, TheOfferAnswerIsCheckedBeforeItIsRead) {
  // The cases follow the answer through its checks. A redirect is not followed and counts like a
  // server error. An extra key makes the answer invalid, while the right form with unverifiable
  // metadata gets as far as the trust failure. 49153 blanks are refused for their size, not for
  // being no JSON.
  const std::vector<std::pair<TestReply, std::string_view>> cases = {
      {makeReply([](TestReply& r) { r.status = 500; }), kServiceUnavailable},
      {makeReply([](TestReply& r) {
         r.status = 301;
         r.headers = {{"Location", "/elsewhere"}};
       }),
       kServiceUnavailable},
      {makeReply([](TestReply& r) { r.body = R"({"metadata":"a.b.c","more":1})"; }),
       kAnswerInvalid},
      {makeReply([](TestReply& r) { r.body = R"({"metadata":"a.b.c"})"; }), kTrustFailure},
      {makeReply([](TestReply& r) { r.body = std::string(49153, ' '); }), kAnswerTooLarge},
  };
  for (const auto& [reply, expected] : cases) {
    server_.answerOffersWith(reply);
    EXPECT_EQ(check().error().message, expected);
  }
}

TEST_P(SignedKind, TheSequenceIsRecordedAndNeverGoesBack) {
  server_.setSequence(40);
  ASSERT_TRUE(check().ok());
  // The check alone already records the sequence; no prepare or start is needed for it.
  EXPECT_EQ(storedSequence(context_.updatesFolder, updateStreamKey()).value(), 40U);
  server_.setSequence(39);
  // An offer below the recorded 40 is reported with the general trust failure, not with the
  // store's own rollback text.
  EXPECT_EQ(check().error().message, kTrustFailure);
}

TEST_F(UpdateService, TheOfferWindowIsNowAndTheStoredSequence) {
  const auto now =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  Claims claims;
  // Nothing is stored in this folder yet, so the stored sequence reads as 0 and 5 lies above it.
  claims.sequence = 5;
  claims.iat = now;
  claims.exp = now + 60;
  EXPECT_TRUE(checkOfferWindow(claims, context_.updatesFolder).ok());
  claims.exp = now - 1;
  EXPECT_EQ(checkOfferWindow(claims, context_.updatesFolder).error().message, kOfferExpired);
  // An offer that expires this very second is over.
  const OperationClock fixed = [&] { return static_cast<std::int64_t>(now); };
  claims.exp = now;
  EXPECT_EQ(checkOfferWindow(claims, context_.updatesFolder, fixed).error().message, kOfferExpired);
  // One second left is enough: the window is open while the expiry is later than now.
  claims.exp = now + 1;
  EXPECT_TRUE(checkOfferWindow(claims, context_.updatesFolder, fixed).ok());
  // The claims are those just accepted, so only the negative time can cause the failure, and it
  // has its own message.
  const OperationClock before1970 = [] { return std::int64_t{-1}; };
  EXPECT_EQ(checkOfferWindow(claims, context_.updatesFolder, before1970).error().message,
            kClockInvalid);
  claims.exp = now + 60;
  // An offer issued 30 seconds in the future is refused with the same message as an expired one,
  // although its expiry is still ahead.
  claims.iat = now + 30;
  EXPECT_EQ(checkOfferWindow(claims, context_.updatesFolder).error().message, kOfferExpired);
  // Resets the issue time, so that from here on only the sequence decides: with 6 stored, 5 is
  // refused and an equal 6 passes.
  claims.iat = now;
  ASSERT_TRUE(recordSequence(context_.updatesFolder, updateStreamKey(), 6).ok());
  EXPECT_EQ(checkOfferWindow(claims, context_.updatesFolder).error().message, kOfferExpired);
  claims.sequence = 6;
  EXPECT_TRUE(checkOfferWindow(claims, context_.updatesFolder).ok());
}

TEST(UpdatesDirectory, PortableRootOrTheLocalDataFolder) {
  // With a portable root the folder lies below it, and the application id does not appear in the
  // path.
  EXPECT_EQ(updatesDirectory(std::filesystem::path("/opt/ravelin"), "de.example.Ravelin").value(),
            "/opt/ravelin/data/updates-v1");
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  // Copied at once, because the setenv calls below may invalidate the text that getenv points to.
  // Afterwards the pointer is used only to tell whether the variable was set.
  const std::string xdg = savedXdg != nullptr ? savedXdg : "";
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(updatesDirectory(std::nullopt, "de.example.Ravelin").value(),
            "/data/home/de.example.Ravelin/updates-v1");
  // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share below HOME.
  setenv("XDG_DATA_HOME", "relative", 1);
  // HOME has to be set for this test, as a std::string cannot be built from a null pointer.
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(updatesDirectory(std::nullopt, "de.example.Ravelin").value(),
            std::filesystem::path(home) / ".local/share/de.example.Ravelin/updates-v1");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(updatesDirectory(std::nullopt, "de.example.Ravelin").error().message,
            kAppDataUnavailable);
  // The environment belongs to the whole process, so later tests need it back. XDG_DATA_HOME stays
  // unset if it was unset before.
  setenv("HOME", home.c_str(), 1);
  if (savedXdg != nullptr) {
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  }
}

TEST(SameRelease, EveryFieldCounts) {
  Release kept{"id", "1.2.3",          "https://a.example/p.msi", 10, std::string(64, 'a'),
               "n",  "vkz-signed-msi", std::string("token")};
  Claims fresh;
  fresh.release = kept;
  EXPECT_TRUE(sameRelease(fresh, kept).ok());
  // Every entry alters a single field of an otherwise equal release, so a comparison that left out
  // that field would fail here. The signature is tried twice: removed and different.
  const std::vector<void (*)(Release&)> changes = {
      [](Release& r) { r.size = 11; },
      [](Release& r) { r.releaseId = "id2"; },
      [](Release& r) { r.version = "1.2.4"; },
      [](Release& r) { r.url += "x"; },
      [](Release& r) { r.sha256 = std::string(64, 'b'); },
      [](Release& r) { r.notes = "N"; },
      [](Release& r) { r.artifactKind = "authenticode"; },
      [](Release& r) { r.packageSignature.reset(); },
      [](Release& r) { r.packageSignature = "other"; },
  };
  for (const auto& change : changes) {
    Claims changed;
    changed.release = kept;
    change(*changed.release);
    EXPECT_EQ(sameRelease(changed, kept).error().message, kOfferChanged);
  }
  // Claims without a release count as changed too, instead of being read as equal or failing on
  // the empty value.
  EXPECT_EQ(sameRelease(Claims{}, kept).error().message, kOfferChanged);
}

// --- the Authenticode kind ---------------------------------------------

class AuthenticodeUpdate : public UpdateService {
 protected:
  AuthenticodeUpdate() : UpdateService("authenticode") {}

  void SetUp() override {
    // Has to run first: it fills config_ and context_, which the lines below extend, and would
    // overwrite them if it came later.
    UpdateService::SetUp();
    const auto plain = folder_.path() / "plain.exe";
    testing::writeWholeFile(plain, testing::minimalWindowsProgram());
    const auto signer = server_.authority().issueCodeSigning("Larkmoor Release", "Larkmoor");
    testing::signWindowsProgram(plain, folder_.path() / "signed.exe", signer, folder_.path());
    signed_ = testing::readWholeFile(folder_.path() / "signed.exe");
    unsigned_ = testing::readWholeFile(plain);
    // A publisher is approved by its subject together with the SHA-256 of its certificate, here
    // that of the certificate that signs the program.
    config_.publishers = {
        {"CN=Larkmoor Release, O=Larkmoor", testing::certificateSha256(signer.certificatePem)}};
    const auto roots = folder_.path() / "roots.pem";
    testing::writeWholeFile(roots, server_.rootPem());
    // This setting takes the path of a PEM file, whereas the TLS roots in the base fixture are
    // given as text.
    context_.trust.authenticode.trustedRoots = roots;
  }

  // SetUp only builds the two programs. A test puts one into package_ and offers it, replacing the
  // MSI offered by the base fixture.
  std::string signed_;
  std::string unsigned_;
};

TEST_F(AuthenticodeUpdate, AnApprovedSignatureIsReadyAndStarts) {
  package_.bytes = signed_;
  server_.offer(package_);
  auto checked = check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(
      statusJson(*checked).dump().find(R"("verificationKind":"authenticode")") != std::string::npos,
      true);
  auto prepared = prepare();
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(downloadFolders()[0].filename().string().substr(0, 9), "download-");
  // The program is stored as setup.exe, which is why this test does not use fileName().
  EXPECT_TRUE(std::filesystem::exists(downloadFolders()[0] / "setup.exe"));
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(calls_.at(0).kind, "authenticode");
}

// The check succeeds because it judges only the offer. The missing signature shows once prepare
// has the file, and the download is then removed.
TEST_F(AuthenticodeUpdate, AnUnsignedProgramIsRefused) {
  package_.bytes = unsigned_;
  server_.offer(package_);
  ASSERT_TRUE(check().ok());
  EXPECT_EQ(prepare().error().message, kSignerNotApproved);
  EXPECT_TRUE(downloadFolders().empty());
}

// --- the offer's time window and the package, up to the installer --------

TEST_P(SignedKind, AnOfferThatExpiresDuringTheDownloadIsNotKept) {
  ASSERT_TRUE(check().ok());
  // The clock passes the offer's expiry while the package comes.
  server_.onPackageRequest([this] { lateFrom_ = readings_ + 1; });
  // The first reading after the package request is already late, so prepare drops the package it
  // has fetched. Nothing is left to start.
  EXPECT_EQ(prepare().error().message, kOfferExpired);
  EXPECT_TRUE(downloadFolders().empty());
  EXPECT_EQ(start().error().message, kNothingReady);
}

TEST_P(SignedKind, TheStartChecksTheOfferWindowBeforeItVerifiesThePackage) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  // Expired right after the fresh offer was read (reading 1), and the package
  // spoilt too: the expiry is what the start reports.
  lateFrom_ = 2;
  ASSERT_EQ(removexattr((downloadFolders()[0] / fileName()).c_str(), kZoneRecordAttribute), 0);
  // Checking the package first would have given kOriginMissing here.
  EXPECT_EQ(start().error().message, kOfferExpired);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(downloadFolders().empty());
}

// A start reads the clock three times: for the fresh offer, before it verifies the package and
// after. A late third reading alone must still stop it before the installer is called.
TEST_P(SignedKind, TheStartChecksTheOfferWindowAfterItVerifiesThePackage) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  // The verification took long: the window is over by the third reading.
  lateFrom_ = 3;
  EXPECT_EQ(start().error().message, kOfferExpired);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(downloadFolders().empty());
}

TEST_P(SignedKind, AFileSwappedAfterTheLastCheckIsNotHandedToTheInstaller) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  const auto path = downloadFolders()[0] / fileName();
  const auto other = folder_.path() / "other";
  testing::writeWholeFile(other, package_.bytes);
  ASSERT_TRUE(writeZoneIdentifier(other, server_.packageUrl()).ok());
  // After the package was verified again, at the last window check.
  onReading_ = [&](int reading) {
    // By reading 3 the package has been verified, so no earlier check can notice the swap. The new
    // file has the same bytes and origin record, which leaves only its identity to refuse it by.
    if (reading == 3) {
      std::filesystem::rename(other, path);
    }
  };
  EXPECT_EQ(start().error().message, kPackageNotLockable);
  // Shows that the swap did take place and that no further window check came after it.
  EXPECT_EQ(readings_, 3);
  EXPECT_TRUE(calls_.empty());
}

// The exception leaves start() with the operation still marked as running, so later calls get the
// same answer as during a real one. The status does not depend on that mark and still reads idle.
TEST_P(SignedKind, AnOperationThatThrowsLeavesTheOperationLockBroken) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  installer_ = [](const std::string&, void*, const std::string&, const std::string&,
                  std::int64_t) -> Result<void> { throw std::runtime_error("installer fault"); };
  EXPECT_THROW(static_cast<void>(start()), std::runtime_error);
  // Until the program restarts, no operation runs again.
  EXPECT_EQ(check().error().message, kOperationRunning);
  EXPECT_EQ(prepare().error().message, kOperationRunning);
  EXPECT_EQ(start().error().message, kOperationRunning);
  EXPECT_EQ(readUpdateStatus(config_, context_)->state, UpdateState::Idle);
}

// --- the Debian package ---------------------------------------------------

testing::DebProperties debWith(void (*change)(testing::DebProperties&)) {
  // Starts from the default properties, which fit the offered release, so the one change is what
  // the package is refused for.
  testing::DebProperties properties;
  change(properties);
  return properties;
}

class DebUpdate : public UpdateService {
 protected:
  DebUpdate() : UpdateService("vkz-signed-deb") {}
};

TEST_F(DebUpdate, TheStatusNamesTheKindAndTheRequestItsPlatform) {
  auto checked = check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_NE(statusJson(*checked).dump().find(R"("verificationKind":"vkz-signed-deb")"),
            std::string::npos);
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().query().starts_with("channel=stable&platform=linux&arch=amd64&"))
      << requests.back().query();
  EXPECT_TRUE(server_.packageUrl().ends_with(".deb"));
  EXPECT_EQ(updateStreamKey(), "ravelin/stable/linux/amd64");
}

// The control data has to match exactly. A Debian revision, as in 1.2.3-1, is another version, and
// the architecture all is refused although such a package would install on amd64.
TEST_F(DebUpdate, TheControlDataMustNameThisPackageVersionAndArchitecture) {
  const std::vector<std::pair<std::string, testing::DebProperties>> refused = {
      {"name", debWith([](auto& p) { p.package = "ravelin-tools"; })},
      {"version", debWith([](auto& p) { p.version = "1.2.4"; })},
      {"revision", debWith([](auto& p) { p.version = "1.2.3-1"; })},
      {"architecture", debWith([](auto& p) { p.architecture = "arm64"; })},
      {"any architecture", debWith([](auto& p) { p.architecture = "all"; })},
  };
  for (const auto& [name, properties] : refused) {
    testing::buildDeb(folder_.path() / "other.deb", properties);
    package_.bytes = testing::readWholeFile(folder_.path() / "other.deb");
    server_.offer(package_);
    ASSERT_TRUE(check().ok()) << name;
    // The check passes since the offer itself is in order. Only prepare opens the package and sees
    // its control data.
    EXPECT_EQ(prepare().error().message, kDebControlDiffers) << name;
    EXPECT_TRUE(downloadFolders().empty()) << name;
  }
  // The compression of the control data is the packer's choice.
  testing::buildDeb(folder_.path() / "xz.deb", debWith([](auto& p) { p.compression = "xz"; }));
  package_.bytes = testing::readWholeFile(folder_.path() / "xz.deb");
  server_.offer(package_);
  ASSERT_TRUE(check().ok());
  EXPECT_TRUE(prepare().ok());
}

TEST_F(DebUpdate, AnotherArchiveIsNoDebianPackage) {
  // An ar archive whose first member is not debian-binary, and one without
  // a control archive.
  const auto work = folder_.path() / "ar";
  std::filesystem::create_directories(work);
  testing::writeWholeFile(work / "debian-binary", "2.0\n");
  testing::writeWholeFile(work / "notes", "x");
  for (const std::vector<std::string>& members :
       {std::vector<std::string>{"notes", "debian-binary"},
        std::vector<std::string>{"debian-binary", "notes"}}) {
    // The old archive is removed first because ar q appends to an existing file. Members are
    // stored in the order given, which is what the two cases differ in.
    std::string command = "cd '" + work.string() + "' && rm -f p.deb && ar qc p.deb";
    for (const auto& member : members) {
      command += " " + member;
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    package_.bytes = testing::readWholeFile(work / "p.deb");
    server_.offer(package_);
    ASSERT_TRUE(check().ok());
    EXPECT_EQ(prepare().error().message, kDebControlDiffers) << members[0];
  }
  // Signed and of the right size, but an MSI.
  testing::buildMsi(folder_.path() / "built.msi", {});
  package_.bytes = testing::readWholeFile(folder_.path() / "built.msi");
  server_.offer(package_);
  ASSERT_TRUE(check().ok());
  // A file that is no ar archive fails earlier, at the file format, and so with another message
  // than the two archives above.
  EXPECT_EQ(prepare().error().message, kPackageDigestOrFileFormat);
}

// These offers contradict the configured kind in themselves, so the check already refuses them and
// no package is requested.
TEST_F(DebUpdate, AnOfferForAnotherKindOrAddressIsRefused) {
  const std::vector<std::pair<std::string, void (*)(nlohmann::ordered_json&)>> changes = {
      {"msi kind", [](nlohmann::ordered_json& r) { r["artifactKind"] = "vkz-signed-msi"; }},
      {"msi address",
       [](nlohmann::ordered_json& r) {
         const std::string url = r["url"];
         // Swaps the last four characters, .deb, for .msi and leaves the rest of the address as it
         // was.
         r["url"] = url.substr(0, url.size() - 4) + ".msi";
       }},
      {"no signature", [](nlohmann::ordered_json& r) { r.erase("packageSignature"); }},
  };
  for (const auto& [name, change] : changes) {
    server_.changeRelease(change);
    EXPECT_EQ(check().error().message, kTrustFailure) << name;
  }
}

TEST_F(DebUpdate, TheFolderOfAStartedInstallationGoesOnceItsVersionRuns) {
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  ASSERT_TRUE(start().ok());
  const auto started = downloadFolders().at(0);
  // The start leaves a mark with the version it handed over, and the later clean-up decides by
  // this mark.
  EXPECT_EQ(testing::readWholeFile(started / std::string(kStartedVersionFile)), "1.2.3");
  // A folder of another origin (no mark) is left alone.
  std::filesystem::create_directories(context_.updatesFolder / "download-zzzzzz");

  // The running version is still below the marked 1.2.3, so the installer may yet need its
  // package.
  removeFinishedInstallations(service_, context_.updatesFolder, "1.2.2");
  EXPECT_TRUE(std::filesystem::exists(started)) << "the installation has not yet run";
  removeFinishedInstallations(service_, context_.updatesFolder, "1.2.3");
  EXPECT_FALSE(std::filesystem::exists(started));
  EXPECT_TRUE(std::filesystem::exists(context_.updatesFolder / "download-zzzzzz"));

  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(prepare().ok());
  ASSERT_TRUE(start().ok());
  // The marked version need not be running exactly: 2.0.0 is past 1.2.3, so this folder goes too.
  removeFinishedInstallations(service_, context_.updatesFolder, "2.0.0");
  EXPECT_EQ(downloadFolders().size(), 1U) << "only the unmarked folder stays";
}

}  // namespace
}  // namespace ravelin::updates
