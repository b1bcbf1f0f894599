#include "main/intake_files.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "framework/app.h"
#include "main/app_config.h"

namespace ravelin {
namespace {

// 128 random bits as 32 hexadecimal digits: unguessable, and nothing in it
// needs escaping in an address.
std::optional<std::string> newToken() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    token.push_back(kDigits[byte >> 4U]);
    token.push_back(kDigits[byte & 0xFU]);
  }
  return token;
}

framework::ReplyValue refusedValue(std::string name, std::string error) {
  framework::ReplyObject entry;
  entry.emplace_back("name", framework::ReplyValue{std::move(name)});
  entry.emplace_back("error", framework::ReplyValue{std::move(error)});
  return framework::ReplyValue{std::move(entry)};
}

class CheckedFileBody final : public framework::BodySource {
 public:
  explicit CheckedFileBody(std::shared_ptr<CheckedFile> file) : file_(std::move(file)) {}

  framework::Result<std::size_t> read(std::span<std::uint8_t> into) override {
    if (offset_ == file_->size) {
      // One byte more, or another time of change, means the file was written
      // to while it was read: what was sent is not the checked file.
      std::uint8_t probe = 0;
      const ssize_t more = pread(&probe, 1);
      if (more != 0 || !file_->unchanged()) {
        return framework::fail(
            std::string(more > 0 ? intake_text::kMemoryLimit : intake_text::kReadError));
      }
      return std::size_t{0};
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), file_->size - offset_));
    const ssize_t got = pread(into.data(), wanted);
    if (got <= 0) {
      return framework::fail(std::string(intake_text::kReadError));
    }
    offset_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }

 private:
  ssize_t pread(std::uint8_t* into, std::size_t count) const {
    while (true) {
      const ssize_t got = ::pread(file_->fd, into, count, static_cast<off_t>(offset_));
      if (got >= 0 || errno != EINTR) {
        return got;
      }
    }
  }

  std::shared_ptr<CheckedFile> file_;
  std::uint64_t offset_ = 0;
};

}  // namespace

std::string intakeAddress(std::string_view scheme, std::string_view token) {
  return std::string(scheme) + "://" + std::string(framework::kLocalHost) +
         std::string(kIntakeRoute) + std::string(token);
}

std::unique_ptr<framework::BodySource> checkedFileBody(std::shared_ptr<CheckedFile> file) {
  return std::make_unique<CheckedFileBody>(std::move(file));
}

framework::ReplyValue IntakeFiles::offer(std::vector<FileOutcome> outcomes) {
  framework::ReplyArray list;
  list.reserve(outcomes.size());
  const std::lock_guard lock(mutex_);
  lastUse_ = Clock::now();
  for (FileOutcome& outcome : outcomes) {
    if (!outcome.file) {
      list.push_back(refusedValue(std::move(outcome.name), std::move(outcome.error)));
      continue;
    }
    auto token = newToken();
    if (!token) {
      list.push_back(refusedValue(std::move(outcome.name), std::string(intake_text::kNotReadable)));
      continue;
    }
    const std::uint64_t size = outcome.file->size;
    entries_.emplace(*token, Entry{std::move(outcome.file), State::Offered, nextOrder_++});
    framework::ReplyObject entry;
    entry.emplace_back("name", framework::ReplyValue{std::move(outcome.name)});
    entry.emplace_back("size", framework::replyNumber(size));
    entry.emplace_back("address", framework::ReplyValue{intakeAddress(kUrlScheme, *token)});
    list.push_back(framework::ReplyValue{std::move(entry)});
  }
  return framework::ReplyValue{std::move(list)};
}

std::optional<framework::StreamedAnswer> IntakeFiles::serve(std::string_view token) {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(token);
  if (it == entries_.end() || it->second.state != State::Offered) {
    return std::nullopt;
  }
  lastUse_ = Clock::now();
  it->second.state = State::Fetched;
  framework::StreamedAnswer answer;
  answer.size = it->second.file->size;
  answer.body = checkedFileBody(it->second.file);
  return answer;
}

void IntakeFiles::report(const SessionReport& report) {
  const std::lock_guard lock(mutex_);
  for (const std::string& dropped : report.dropped) {
    entries_.erase(dropped);
  }
  // The files the page names are its session; a kept file it no longer names
  // was closed. A fetched one stays until it is named or dropped: the report
  // may have left the page before that file was fetched.
  keptOrder_.clear();
  for (const std::string& open : report.open) {
    const auto it = entries_.find(open);
    if (it != entries_.end() && it->second.state != State::Offered) {
      it->second.state = State::Kept;
      keptOrder_.push_back(open);
    }
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    const bool named =
        std::find(report.open.begin(), report.open.end(), it->first) != report.open.end();
    if (it->second.state == State::Kept && !named) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  working_ = report.working;
}

Recovery IntakeFiles::recover() {
  const std::lock_guard lock(mutex_);
  Recovery recovery;
  // Files not kept yet, in the order they were offered.
  std::vector<std::pair<std::uint64_t, std::string>> waiting;
  for (const auto& [token, entry] : entries_) {
    if (entry.state != State::Kept) {
      waiting.emplace_back(entry.order, token);
    }
  }
  std::sort(waiting.begin(), waiting.end());
  // The page imports in order and may read the next file ahead, so of the files
  // fetched and not yet kept the first is the one being imported; the others come
  // back with the offered ones. Without one, the one the page said it was working
  // on (the document it showed).
  for (const auto& [position, token] : waiting) {
    if (entries_.at(token).state == State::Fetched) {
      working_ = token;
      break;
    }
  }
  std::vector<std::string> order = keptOrder_;
  for (auto& [position, token] : waiting) {
    order.push_back(std::move(token));
  }
  if (working_) {
    const auto it = entries_.find(*working_);
    if (it != entries_.end()) {
      recovery.notReopened = it->second.file->name;
      recovery.hand.push_back(
          PendingItem{{}, nullptr, it->second.file->name, std::string(intake_text::kNotReopened)});
    }
  }
  for (const std::string& token : order) {
    const auto it = entries_.find(token);
    if (it == entries_.end() || (working_ && *working_ == token)) {
      continue;
    }
    std::shared_ptr<CheckedFile>& file = it->second.file;
    if (!file->unchanged()) {
      recovery.hand.push_back(
          PendingItem{{}, nullptr, file->name, std::string(intake_text::kChangedSinceOpened)});
      continue;
    }
    recovery.hand.push_back(PendingItem{{}, file, file->name, {}});
  }
  entries_.clear();
  keptOrder_.clear();
  working_.reset();
  return recovery;
}

bool IntakeFiles::sweep(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const bool stale = now - lastUse_ >= kUnusedLifetime;
  bool left = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.state == State::Offered) {
      if (stale) {
        it = entries_.erase(it);
        continue;
      }
      left = true;
    }
    ++it;
  }
  return left;
}

std::size_t IntakeFiles::offered() {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(),
                    [](const auto& entry) { return entry.second.state == State::Offered; }));
}

}  // namespace ravelin
