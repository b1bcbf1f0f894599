// The question as a GTK 4.8 message dialog, modal to its owner window.
#include "framework/confirm_dialog.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "framework/gtk/glib_support.h"

namespace ravelin::framework {
namespace {

enum Answer : int { kAccept = 1, kCancel = 2 };

struct Asked {
  std::promise<bool> answer;
  bool answered = false;
  void give(bool accepted) {
    if (!answered) {
      answered = true;
      answer.set_value(accepted);
    }
  }
};

void onResponse(GtkDialog* dialog, int response, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Asked>> asked(static_cast<std::shared_ptr<Asked>*>(data));
  guarded("confirmation", [&] {
    (*asked)->give(response == kAccept);
    gtk_window_destroy(GTK_WINDOW(dialog));
  });
}

}  // namespace

bool askOnMainThread(const AppHandle& app, void* owner, const Question& question) {
  auto asked = std::make_shared<Asked>();
  std::future<bool> answer = asked->answer.get_future();
  // Only the main loop's task holds the promise: a task dropped unrun breaks it.
  app.runOnMain([asked = std::move(asked), owner, question]() {
    GtkWindow* parent = owner != nullptr ? GTK_WINDOW(owner) : nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", question.text.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.cancelLabel.c_str(), kCancel,
                           question.acceptLabel.c_str(), kAccept, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kCancel);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse),
                     std::make_unique<std::shared_ptr<Asked>>(asked).release());
    gtk_window_present(GTK_WINDOW(dialog));
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The main loop ended before the dialog was shown or answered.
    return false;
  }
}

}  // namespace ravelin::framework
