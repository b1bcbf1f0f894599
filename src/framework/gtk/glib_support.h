#pragma once
// Ownership of GLib objects and the guard of C callbacks, for the framework's
// GTK backend only (its .cpp files; nothing above the framework sees GLib).
#include <glib-object.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace ravelin::framework {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object != nullptr) {
      g_object_unref(object);
    }
  }
};
// A GObject reference owned by this scope.
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref<T>>;

struct GFreeString {
  void operator()(char* text) const { g_free(text); }
};
// A string GLib allocated for us.
using GOwnedString = std::unique_ptr<char, GFreeString>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// The message of a GError, which is freed.
inline std::string takeError(GError* error) {
  const std::unique_ptr<GError, GErrorFree> owned(error);
  return owned ? owned->message : "unknown error";
}

// Every C callback and every task the main loop runs goes through this: an
// exception must never unwind into GLib.
template <class F>
void guarded(const char* where, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    std::cerr << where << ": " << e.what() << '\n';
  } catch (...) {
    std::cerr << where << ": unknown failure\n";
  }
}

}  // namespace ravelin::framework
