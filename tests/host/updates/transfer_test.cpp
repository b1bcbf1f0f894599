// The update client on the wire against a local HTTPS server with a root of
// the test's own: the offer request's exact form and limits, and the package
// download bounded by its signed size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "https_test_server.h"
#include "temp_folder.h"
#include "test_packages.h"
#include "test_pki.h"
#include "updates/offer_request.h"
#include "updates/package_transfer.h"

namespace ravelin::updates {
namespace {

using framework::Result;
using testing::HttpsTestServer;
using testing::makeReply;
using testing::TestReply;
using testing::TestRequest;

// Gives each test a root of its own and a server certificate issued under it. A client handed
// trust_ accepts that server, so a refusal has to come from whatever else the test changes.
// authority_ must stay the first member, because the other two are initialised from it in
// declaration order.
class UpdateTransfer : public ::testing::Test {
 protected:
  testing::TestCertificateAuthority authority_;
  testing::KeyAndCertificate identity_ = authority_.issueServer();
  TlsTrust trust_{authority_.rootPem()};
};

// --- the offer request ----------------------------------------------------

TEST(OfferRequest, QueryHoldsFivePairsInOrder) {
  auto nonce = freshNonce();
  ASSERT_TRUE(nonce.ok());
  // 43 characters is the length of 32 bytes in unpadded base64url: 256 bits at 6 bits a character,
  // rounded up.
  EXPECT_EQ(nonce->size(), 43U);
  EXPECT_EQ(
      nonce->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  // A constant would pass the length and alphabet checks, so a second nonce has to differ from the
  // first.
  EXPECT_NE(*nonce, freshNonce().value());
  EXPECT_EQ(offerQuery("0.1.3", *nonce),
            "channel=stable&platform=linux&arch=amd64&currentVersion=0.1.3&nonce=" + *nonce);
  // The space becomes a plus, and the separators & and = are escaped, so a value cannot split into
  // further pairs. The é is escaped byte by byte from its UTF-8 form, C3 A9.
  EXPECT_EQ(formEncode("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
}

TEST_F(UpdateTransfer, OfferRequestSendsOnlyAcceptAndThePackageKind) {
  HttpsTestServer server(identity_, [](const TestRequest&) {
    return makeReply([&](TestReply& r) { r.body = "{}"; });
  });
  const std::string url =
      server.origin() + "/v1/products/ravelin/updates?" + offerQuery("0.1.3", "n");
  ASSERT_EQ(requestOfferBody(url, "", trust_).value(), "{}");
  ASSERT_EQ(requestOfferBody(url, "vkz-signed-msi", trust_).value(), "{}");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  // The first request was made with an empty package kind, which must leave the header out
  // altogether instead of sending it empty.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, "/v1/products/ravelin/updates?" + offerQuery("0.1.3", "n"));
    std::set<std::string> names;
    for (const auto& header : requests[i].headers) {
      names.insert(header.first);
    }
    const std::set<std::string> expected =
        i == 0 ? std::set<std::string>{"Host", "Accept"}
               : std::set<std::string>{"Host", "Accept", "X-VKZ-Package-Kind"};
    // Comparing the whole set of names, not looking up the expected ones, makes the test fail on
    // any additional header, such as a User-Agent added by the HTTP library.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(requests[i].header("Accept"), "application/json");
  }
  EXPECT_EQ(requests[1].header("X-VKZ-Package-Kind"), "vkz-signed-msi");
}

TEST_F(UpdateTransfer, OfferBodyIsReadUpToItsLimit) {
  // The limit is inclusive: 49152 bytes (48 * 1024) come back whole, and one byte more is an
  // error, not a shortened body.
  HttpsTestServer server(identity_, [](const TestRequest& request) {
    return makeReply([&](TestReply& r) {
      r.body = std::string(request.path() == "/largest" ? 49152 : 49153, 'j');
    });
  });
  EXPECT_EQ(requestOfferBody(server.origin() + "/largest", "", trust_).value().size(), 49152U);
  EXPECT_EQ(requestOfferBody(server.origin() + "/over", "", trust_).error().message,
            kAnswerTooLarge);
}

TEST_F(UpdateTransfer, RedirectsAndOtherStatusesAreFinalAnswers) {
  // Captured by reference because the server's origin is known only once the server exists. It is
  // filled in before the first request, so the handler never builds a Location from the empty
  // string.
  std::string origin;
  HttpsTestServer server(identity_, [&origin](const TestRequest& request) {
    if (request.path() == "/target") {
      return makeReply([&](TestReply& r) { r.body = "{}"; });
    }
    // The path names the status to answer with: "/302" loses its slash and becomes 302. A path
    // that is not a number would make stoi throw.
    const int status = std::stoi(request.path().substr(1));
    return makeReply([&](TestReply& r) {
      r.status = status;
      r.headers = {{"Location", origin + "/target"}};
    });
  });
  origin = server.origin();
  for (const char* status : {"301", "302", "307", "404", "503"}) {
    EXPECT_EQ(requestOfferBody(origin + "/" + status, "", trust_).error().message,
              kServiceUnavailable)
        << status;
  }
  // The error message alone would not reveal a client that fetched the target and then discarded
  // the answer, so the server's own record is checked too.
  for (const auto& request : server.requests()) {
    EXPECT_NE(request.path(), "/target");
  }
}

TEST_F(UpdateTransfer, AServerThatNeverAnswersEndsTheRequestAfterItsTimeOut) {
  HttpsTestServer server(identity_, [](const TestRequest&) {
    return makeReply([&](TestReply& r) { r.neverAnswer = true; });
  });
  // The steady clock is not moved by changes to the system time. The lower bound shows that the
  // request really waited and did not fail early; the upper bound leaves ten seconds for a slow
  // machine. The test therefore takes at least kOfferTimeout to run.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(requestOfferBody(server.origin() + "/", "", trust_).error().message, kOfferNotFetched);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, kOfferTimeout);
  EXPECT_LT(waited, kOfferTimeout + std::chrono::seconds(10));
}

TEST_F(UpdateTransfer, OnlyTrustedHttpsDirectlyReachesTheServer) {
  HttpsTestServer server(identity_, [](const TestRequest&) {
    return makeReply([&](TestReply& r) { r.body = "{}"; });
  });
  // A root the client does not know, plain http, and the environment's proxy.
  EXPECT_EQ(requestOfferBody(server.origin() + "/", "", TlsTrust{}).error().message,
            kOfferNotFetched);
  // The port is the running server's, so something is listening there and the failure is not that
  // of a closed port.
  EXPECT_EQ(requestOfferBody("http://127.0.0.1:" + std::to_string(server.port()) + "/", "", trust_)
                .error()
                .message,
            kOfferNotFetched);
  // A client that honoured any of these variables would connect to port 9 and not to the server,
  // so success shows that they are ignored.
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  auto proxied = requestOfferBody(server.origin() + "/", "", trust_);
  // The environment belongs to the whole process, so the variables are removed before later tests
  // can inherit them.
  unsetenv("https_proxy");
  unsetenv("HTTPS_PROXY");
  unsetenv("ALL_PROXY");
  EXPECT_TRUE(proxied.ok()) << proxied.error();
}

TEST_F(UpdateTransfer, ACertificateForAnotherHostIsRefused) {
  // Signed by the trusted root, but for other names than the address asked.
  for (const auto& [common, alt] : std::vector<std::pair<std::string, std::string>>{
           {"updates.other.example", "DNS:updates.other.example"}, {"127.0.0.2", "IP:127.0.0.2"}}) {
    HttpsTestServer server(authority_.issueServerFor(common, alt), [](const TestRequest&) {
      return makeReply([&](TestReply& r) { r.body = "{}"; });
    });
    EXPECT_EQ(requestOfferBody(server.origin() + "/", "", trust_).error().message, kOfferNotFetched)
        << alt;
    // The download must refuse the same server. The size given, 2, matches the body "{}", so the
    // length cannot be the cause.
    ProgressClock clock;
    TempFolder folder;
    EXPECT_EQ(
        streamPackageBody(server.origin() + "/p", 2, "p", folder.path(), clock, nullptr, trust_)
            .error()
            .message,
        kDownloadNotSent)
        << alt;
  }
  // The same server with its own name is reached.
  HttpsTestServer named(identity_, [](const TestRequest&) {
    return makeReply([&](TestReply& r) { r.body = "{}"; });
  });
  EXPECT_TRUE(requestOfferBody(named.origin() + "/", "", trust_).ok());
}

// --- the package download -------------------------------------------------

class PackageDownload : public UpdateTransfer {
 protected:
  // Lists what lies directly in the updates folder, without descending, so that a test can tell
  // whether a download left anything behind.
  std::vector<std::filesystem::path> folders() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(updates_.path())) {
      found.push_back(entry.path());
    }
    return found;
  }

  // Runs one download into updates_ with a new ProgressClock and records each progress event with
  // the time it arrived. Recording takes the lock, but the tests read events_ without it, which
  // relies on no event arriving after streamPackageBody has returned.
  Result<ReceivedPackage> download(const std::string& url, std::uint64_t size) {
    ProgressClock clock;
    return streamPackageBody(
        url, size, "setup.msi", updates_.path(), clock,
        [this](const UpdateProgress& p) {
          std::lock_guard lock(mutex_);
          events_.push_back({p, std::chrono::steady_clock::now()});
        },
        trust_);
  }

  struct Event {
    UpdateProgress progress;
    std::chrono::steady_clock::time_point at;
  };
  TempFolder updates_;
  std::mutex mutex_;
  std::vector<Event> events_;
};

TEST_F(PackageDownload, StoresTheBodyInAFolderOfItsOwn) {
  const std::string body(300000, 'b');
  HttpsTestServer server(identity_, [&body](const TestRequest&) {
    return makeReply([&](TestReply& r) { r.body = body; });
  });
  auto received = download(server.origin() + "/packages/a.msi", body.size());
  ASSERT_TRUE(received.ok()) << received.error();
  EXPECT_EQ(received->path.filename(), "setup.msi");
  const std::string folder = received->path.parent_path().filename().string();
  // "download-" is nine characters, which leaves a suffix of six.
  EXPECT_EQ(folder.size(), 15U);
  EXPECT_EQ(folder.substr(0, 9), "download-");
  EXPECT_EQ(received->path.parent_path().parent_path(), updates_.path());
  EXPECT_EQ(testing::readWholeFile(received->path), body);
  EXPECT_TRUE(received->flush.finish());
  // Arrived within the first interval: the final event only.
  ASSERT_EQ(events_.size(), 1U);
  EXPECT_EQ(events_[0].progress.received, body.size());
  EXPECT_EQ(events_[0].progress.total, body.size());
  EXPECT_EQ(progressJson(events_[0].progress), R"({"received":300000,"total":300000})");
  // The path is copied first because the next line replaces the package it is read from.
  // Overwriting the result with an error destroys the ReceivedPackage, and its folder must go with
  // it.
  const auto kept = received->path.parent_path();
  received = Result<ReceivedPackage>(framework::fail("discarded"));
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// One reply and the failure it must lead to. signedSize is the size the client is told to expect,
// independent of what the reply holds. expected does not own its text, so it must refer to a
// string that outlives the test, as the message constants do.
struct RefusedDownload {
  const char* name;
  TestReply reply;
  std::uint64_t signedSize;
  std::string_view expected;
};

class PackageDownloadRefused : public PackageDownload,
                               public ::testing::WithParamInterface<RefusedDownload> {};

TEST_P(PackageDownloadRefused, LeavesNoFolderBehind) {
  const RefusedDownload& c = GetParam();
  HttpsTestServer server(identity_, [&c](const TestRequest&) { return c.reply; });
  auto received = download(server.origin() + "/packages/a.msi", c.signedSize);
  ASSERT_FALSE(received.ok());
  EXPECT_EQ(received.error().message, c.expected);
  // Checked while the failed result is still alive, so the folder must have been removed by the
  // download itself and not by a later destructor.
  EXPECT_TRUE(folders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageDownloadRefused,
    ::testing::Values(RefusedDownload{"declared_length_differs", makeReply([](TestReply& r) {
                                        // The length is declared here, so 1001 against the signed
                                        // 1000 is refused as a wrong length and not as a body that
                                        // ran over.
                                        r.body = std::string(1001, 'x');
                                      }),
                                      1000, kDownloadStatusOrLength},
                      RefusedDownload{"not_found", makeReply([](TestReply& r) {
                                        // The body is 7 bytes, exactly the signed size, which
                                        // leaves the status as the only thing wrong.
                                        r.status = 404;
                                        r.body = "nothing";
                                      }),
                                      7, kDownloadStatusOrLength},
                      RefusedDownload{"redirect", makeReply([](TestReply& r) {
                                        r.status = 302;
                                        r.headers = {{"Location", "/b.msi"}};
                                      }),
                                      1, kDownloadStatusOrLength},
                      RefusedDownload{"one_byte_more", makeReply([](TestReply& r) {
                                        // With no declared length the excess shows only when the
                                        // bytes are counted: the 1001st passes the signed 1000.
                                        r.body = std::string(1001, 'x');
                                        r.declareLength = false;
                                      }),
                                      1000, kPackageOverSignedSize},
                      RefusedDownload{"one_byte_less", makeReply([](TestReply& r) {
                                        r.body = std::string(999, 'x');
                                        r.declareLength = false;
                                      }),
                                      1000, kPackageIncomplete},
                      RefusedDownload{"cut_off", makeReply([](TestReply& r) {
                                        // The declared 1000 agrees with the signed size, so the
                                        // download starts, but the body stops at 999. That is a
                                        // broken transfer, unlike the case above, where the body
                                        // ends properly and is merely too short.
                                        r.body = std::string(999, 'x');
                                        r.contentLength = 1000;
                                      }),
                                      1000, kDownloadInterrupted}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PackageDownload, NoServerAndNoFolderAreTheirOwnFailures) {
  std::string origin;
  {
    // Lives only to the end of this block, which leaves an origin where the server no longer
    // listens.
    HttpsTestServer gone(identity_, [](const TestRequest&) { return TestReply{}; });
    origin = gone.origin();
  }
  EXPECT_EQ(download(origin + "/packages/a.msi", 1).error().message, kDownloadNotSent);
  // This server is running and its one-byte body matches the signed size, so the missing parent
  // folder is the only obstacle. The download must not create that parent.
  HttpsTestServer server(
      identity_, [](const TestRequest&) { return makeReply([&](TestReply& r) { r.body = "x"; }); });
  ProgressClock clock;
  EXPECT_EQ(streamPackageBody(server.origin() + "/a", 1, "setup.msi", updates_.path() / "missing",
                              clock, {}, trust_)
                .error()
                .message,
            kDownloadFolderNotCreated);
}

TEST(PackageFlush, AFlushTheFileRefusesIsReported) {
  std::array<int, 2> ends{};
  ASSERT_EQ(pipe(ends.data()), 0);
  ::close(ends[1]);
  // A pipe cannot be flushed to a disk.
  PackageFlush flush(ends[0]);
  EXPECT_FALSE(flush.finish());
  // F_GETFD fails on a closed descriptor, so this shows that finish() closes the file even when
  // the flush fails. PackageFlush owns the descriptor, and the test must not close it again.
  EXPECT_EQ(fcntl(ends[0], F_GETFD), -1);
}

TEST_F(PackageDownload, ProgressIsThinnedToOneEventPerIntervalAndTheLast) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  HttpsTestServer server(identity_, [](const TestRequest&) {
    return makeReply([&](TestReply& r) {
      r.body = std::string(kSize, 'p');
      // 10 MiB in pieces of 256 KiB makes 40 pieces. With 40 ms between them the transfer lasts
      // about 1.6 seconds, long enough to span several progress intervals.
      r.pieceSize = 256 * 1024;
      r.pauseBetweenPieces = std::chrono::milliseconds(40);
    });
  });
  auto received = download(server.origin() + "/packages/a.msi", kSize);
  ASSERT_TRUE(received.ok()) << received.error();
  // Three events are the fewest for which the loop below checks an interval: the one between the
  // first two.
  ASSERT_GE(events_.size(), 3U);
  EXPECT_EQ(events_.back().progress.received, kSize);
  for (std::size_t i = 1; i < events_.size(); ++i) {
    EXPECT_GT(events_[i].progress.received, events_[i - 1].progress.received);
    // The last event reports completion and may follow its predecessor sooner than an interval, so
    // its gap is not checked. It must still report more bytes than the one before.
    if (i + 1 < events_.size()) {
      EXPECT_GE(events_[i].at - events_[i - 1].at, kProgressInterval);
    }
  }
}

}  // namespace
}  // namespace ravelin::updates
