#pragma once
// The files the page is offered and the files of its session. A checked file
// reaches the page under a one-time address on the program's scheme
// (ravelin://localhost/intake/<token>), read from the descriptor that was
// checked; an address serves once and is forgotten after use or after a
// short time. The files the page keeps stay known, so that a page whose web
// process ended can have them back.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc.h"
#include "framework/stream_route.h"
#include "main/host_file_intake.h"

namespace ravelin {

// Below this path the scheme serves the intake's addresses.
inline constexpr std::string_view kIntakeRoute = "/intake/";

namespace intake_text {
inline constexpr std::string_view kNotReopened =
    "Nicht wieder geöffnet: Die Datei war in Arbeit, als die Ansicht unerwartet endete.";
inline constexpr std::string_view kChangedSinceOpened =
    "Nicht wieder geöffnet: Die Datei wurde seit dem Öffnen verändert.";
}  // namespace intake_text

// What the page said of its files: the addresses of the files its session
// holds, the one it is working on, and those it will not fetch.
struct SessionReport {
  std::vector<std::string> open;
  std::optional<std::string> working;
  std::vector<std::string> dropped;
};

// What a page that ended leaves: the files to give to the next page, in
// order, and the one that was in work.
struct Recovery {
  Hand hand;
  std::optional<std::string> notReopened;
};

class IntakeFiles {
 public:
  using Clock = std::chrono::steady_clock;
  // An address not fetched for this long (counted from the last fetch of any)
  // is forgotten.
  static constexpr std::chrono::seconds kUnusedLifetime{120};

  // The reply of take_pending and pick_files: per file {name, size, address},
  // or {name, error} for a refused one. Any thread.
  framework::ReplyValue offer(std::vector<FileOutcome> outcomes);

  // The route's answer for one address: once, and only while it lives.
  std::optional<framework::StreamedAnswer> serve(std::string_view token);

  void report(const SessionReport& report);

  // The page's web process ended: what it held or was offered comes back,
  // except the file in work.
  Recovery recover();

  // Forgets addresses unused for too long; whether any are left to watch.
  bool sweep(Clock::time_point now);

  // For tests: how many addresses wait to be fetched.
  [[nodiscard]] std::size_t offered();

 private:
  enum class State { Offered, Fetched, Kept };
  struct Entry {
    std::shared_ptr<CheckedFile> file;
    State state = State::Offered;
    std::uint64_t order = 0;
  };

  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t nextOrder_ = 0;
  Clock::time_point lastUse_ = Clock::now();
  std::optional<std::string> working_;
  std::vector<std::string> keptOrder_;
};

// The page's address of a token.
std::string intakeAddress(std::string_view scheme, std::string_view token);

// Reads a checked file from its start through its own descriptor: exactly the
// checked size, and a failure when the file changed meanwhile.
std::unique_ptr<framework::BodySource> checkedFileBody(std::shared_ptr<CheckedFile> file);

}  // namespace ravelin
