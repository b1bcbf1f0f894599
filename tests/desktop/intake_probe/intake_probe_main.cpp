// The program's file intake and command router on the real framework, under a
// page of its own that does not fetch the pending files by itself, so a test
// can call take_pending through the bridge and see exactly what the host holds.
#include <iostream>
#include <string>
#include <vector>

#include "framework/app.h"
#include "main/app_config.h"
#include "main/dispatch_command.h"
#include "main/host_hooks.h"

namespace ravelin {
framework::AssetTable intakeProbeFrontEnd();
}

int main(int argc, char** argv) {
  ravelin::framework::Builder builder;
  ravelin::registerManagedState(builder);
  builder.onSecondInstance(ravelin::onSecondInstance);
  builder.setup(ravelin::queueLaunchFiles);
  builder.commandHandler(ravelin::dispatchCommand);
  builder.onViewEnded(ravelin::onViewEnded);
  ravelin::registerIntake(builder);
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
