// The web processes' memory cap on WebKitGTK: WebKit's own memory pressure
// settings plus the host's watch over the processes' resident memory.
#include "framework/gtk/web_process_memory.h"

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "framework/gtk/glib_support.h"
#include "framework/web_process_memory.h"

namespace ravelin::framework {

WebKitWebContext* memoryCappedWebContext() {
  constexpr std::uint64_t kMiB = 1024ULL * 1024ULL;
  constexpr guint kWatchMs = 100;
  constexpr unsigned kLookForNewProcessesEvery = 10;
  // Static because the timer callback captures nothing and still needs these values after this
  // function has returned.
  static std::uint64_t cap = 0;
  static std::vector<pid_t> watched;
  static unsigned ticks = 0;
  cap = webProcessMemoryCap();
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  // WebKit takes the limit in megabytes, the watch below in bytes: a cap of 2147483648 bytes
  // becomes 2048 here.
  webkit_memory_pressure_settings_set_memory_limit(settings, static_cast<guint>(cap / kMiB));
  auto* context = static_cast<WebKitWebContext*>(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  g_timeout_add(
      kWatchMs,
      [](gpointer) -> gboolean {
        guarded("web process memory cap", [] {
          // The search for processes runs on ticks 0, 10, 20 and so on, about once a second. The
          // ticks between them check only the list found last, which keeps the frequent check
          // cheap.
          if (ticks++ % kLookForNewProcessesEvery == 0) {
            watched = descendantsNamed(getpid(), "WebKitWebProcess");
          }
          endProcessesOver(watched, cap);
        });
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  return context;
}

}  // namespace ravelin::framework
