// A small program on the webview framework with a test page of its own: it
// shows what the framework does for any program (scheme, workers, modules,
// bridge, events, hand-over) apart from what the viewer's page happens to use.
#include <iostream>
#include <nlohmann/json.hpp>

#include "framework/app.h"

namespace ravelin {
framework::AssetTable probeFrontEnd();
}

using ravelin::framework::AppHandle;
using ravelin::framework::Invocation;

namespace {

// A program of its own on the framework, with none of the viewer's configuration:
// its own identity and scheme, a window of the viewer's size (the start-up
// benchmark compares the two) and a policy that lets the page talk to its host.
ravelin::framework::Context probeContext() {
  namespace framework = ravelin::framework;
  framework::Context context;
  context.identity = {"Ravelin probe", *framework::parseSemanticVersion("1.0.0"),
                      "org.example.ravelin.probe"};
  context.package = {"ravelin-probe", "1.0.0", {"Larkmoor"}, "Webview framework probe"};
  framework::WindowConfig window;
  window.title = "Ravelin probe";
  window.width = 1440;
  window.height = 960;
  context.windows = {window};
  context.scheme = "probe";
  context.contentSecurityPolicy =
      "default-src 'self'; script-src 'self'; connect-src 'self' probe:; worker-src 'self'";
  context.capability = {"probe-capability", {window.label}, {"event.listen", "event.unlisten"}};
  context.assets = ravelin::probeFrontEnd();
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  ravelin::framework::Builder builder;
  builder.onSecondInstance([](const AppHandle& app, const std::vector<std::string>& args,
                              const std::string& cwd) {
    (void)app.emit("probe-second-instance", nlohmann::json{{"args", args}, {"cwd", cwd}}.dump());
    return ravelin::framework::HandOverAnswer{};
  });
  builder.commandHandler([](const AppHandle& app, Invocation& invocation) {
    if (invocation.command == "probe_echo") {
      invocation.reply.resolve(invocation.args.dump());
    } else if (invocation.command == "probe_fail") {
      invocation.reply.reject("Datei nicht lesbar.");
    } else if (invocation.command == "probe_emit") {
      const auto sent = app.emit(invocation.args.value("event", ""),
                                 invocation.args.value("payload", nlohmann::json()).dump());
      invocation.reply.resolve(sent ? "true" : "false");
    } else if (invocation.command == "probe_blocking") {
      app.spawnBlocking([] { return 6 * 7; },
                        [reply = std::move(invocation.reply)](int value) mutable {
                          reply.resolve(std::to_string(value));
                        });
    } else {
      return false;
    }
    return true;
  });
  auto app = builder.build(probeContext(), std::vector<std::string>(argv, argv + argc));
  if (!app) {
    std::cerr << app.error() << '\n';
    return 101;
  }
  return app->run();
}
