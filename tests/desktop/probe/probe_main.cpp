// A small program on the webview framework with a test page of its own: it
// shows what the framework does for any program (scheme, workers, modules,
// bridge, events, hand-over) apart from what the viewer's page happens to use.
#include <iostream>
#include <nlohmann/json.hpp>

#include "framework/app.h"
#include "main/app_config.h"

namespace ravelin {
framework::AssetTable probeFrontEnd();
}

using ravelin::framework::AppHandle;
using ravelin::framework::Invocation;

int main(int argc, char** argv) {
  ravelin::framework::Builder builder;
  builder.onSecondInstance([](const AppHandle& app, const std::vector<std::string>& args,
                              const std::string& cwd) {
    (void)app.emit("probe-second-instance", nlohmann::json{{"args", args}, {"cwd", cwd}}.dump());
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
  auto context = ravelin::buildAppContext(ravelin::probeFrontEnd());
  if (!context) {
    std::cerr << context.error() << '\n';
    return 101;
  }
  context->identity.identifier = "org.example.ravelin.probe";
  context->windows[0].title = "Ravelin probe";
  auto app = builder.build(std::move(context).value(), std::vector<std::string>(argv, argv + argc));
  if (!app) {
    std::cerr << app.error() << '\n';
    return 101;
  }
  return app->run();
}
