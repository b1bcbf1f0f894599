// How long the program's main loop takes to answer, without the start of a
// process per call: one connection to the session bus, then one call of the
// application's action list (which the main loop answers itself) after another
// until standard input closes. Prints the number of calls, the median and the
// longest answer in milliseconds.
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: main_loop_latency APPLICATION_ID\n";
    return 2;
  }
  const std::string id = argv[1];
  std::string path = "/" + id;
  std::replace(path.begin(), path.end(), '.', '/');
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::cerr << error->message << '\n';
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread watcher([&stop] {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    }
    stop = true;
  });
  std::vector<double> answers;
  while (!stop) {
    const auto started = std::chrono::steady_clock::now();
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, id.c_str(), path.c_str(), "org.gtk.Actions",
                                                  "List", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  -1, nullptr, &failure);
    if (failure != nullptr) {
      // Said once; the figures then show that nothing was answered.
      std::cerr << "call failed: " << failure->message << '\n';
      g_error_free(failure);
      stop = true;
      break;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    if (reply != nullptr) {
      g_variant_unref(reply);
      answers.push_back(ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  watcher.join();
  g_object_unref(bus);
  if (answers.empty()) {
    std::printf("0 0 0\n");
    return 0;
  }
  std::vector<double> sorted = answers;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%zu %.1f %.1f\n", sorted.size(), sorted[sorted.size() / 2], sorted.back());
  return 0;
}
