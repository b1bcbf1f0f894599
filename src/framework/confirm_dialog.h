#pragma once
// A modal yes/no question owned by a window, asked from a worker thread.
#include <string>

#include "framework/app.h"

namespace ravelin::framework {

struct Question {
  std::string title;
  std::string text;
  std::string acceptLabel;
  std::string cancelLabel;
};

// Shows the question on the main loop, owned by `owner` (a native window handle or
// null), and blocks the calling thread until it is answered. True only for the
// accept button; closing the dialog or an application that ends first count as
// no. Must not be called on the main thread.
bool askOnMainThread(const AppHandle& app, void* owner, const Question& question);

}  // namespace ravelin::framework
