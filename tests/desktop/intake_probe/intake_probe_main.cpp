// The program's file intake and command router on the real framework, under a
// page of its own that does not fetch the pending files by itself, so a test
// can call take_pending through the bridge and see exactly what the host holds.
// Files of its working folder are also served plainly below /probe-file/ (no
// checks, no one-time addresses): the baseline of the hand-over benchmark.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "main/app_config.h"
#include "main/dispatch_command.h"
#include "main/host_hooks.h"

namespace ravelin {
framework::AssetTable intakeProbeFrontEnd();
}

namespace {

class PlainFile final : public ravelin::framework::BodySource {
 public:
  explicit PlainFile(int fd) : fd_(fd) {}
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;
  ~PlainFile() override { ::close(fd_); }
  ravelin::framework::Result<std::size_t> read(std::span<std::uint8_t> into) override {
    for (;;) {
      const ssize_t got = ::read(fd_, into.data(), into.size());
      if (got >= 0) {
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) {
        return ravelin::framework::fail("read");
      }
    }
  }

 private:
  int fd_;
};

std::optional<ravelin::framework::StreamedAnswer> plainFile(
    const ravelin::framework::AppHandle& /*app*/, std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') {
    return std::nullopt;
  }
  const int fd = ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat metadata {};
  if (::fstat(fd, &metadata) != 0 || !S_ISREG(metadata.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  ravelin::framework::StreamedAnswer answer;
  answer.size = static_cast<std::uint64_t>(metadata.st_size);
  answer.body = std::make_unique<PlainFile>(fd);
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  ravelin::framework::Builder builder;
  ravelin::registerManagedState(builder);
  builder.onSecondInstance(ravelin::onSecondInstance);
  builder.setup(ravelin::queueLaunchFiles);
  builder.commandHandler(ravelin::dispatchCommand);
  builder.onViewEnded(ravelin::onViewEnded);
  ravelin::registerIntake(builder);
  builder.route("/probe-file/", plainFile);
  auto context = ravelin::buildAppContext(ravelin::intakeProbeFrontEnd());
  if (!context) {
    std::cerr << context.error() << '\n';
    return 101;
  }
  context->identity.identifier = "org.example.ravelin.intakeprobe";
  context->windows[0].title = "Ravelin intake probe";
  auto app = builder.build(std::move(context).value(), std::vector<std::string>(argv, argv + argc));
  if (!app) {
    std::cerr << app.error() << '\n';
    return 101;
  }
  return app->run();
}
