/*
 * Each accepted WebKit download gets a heap-allocated Record, and the signal handlers receive that
 * Record as their data pointer. Accepting connects the handlers, the destination question opens a
 * save dialog, and the dialog's response either names the target file or cancels the download. The
 * failure handler only sets flags; the finished handler reads them, reports the outcome and erases
 * the Record. The map owns the Records, so removing an entry also ends its signal connections and
 * its dialog.
 */
#include "framework/gtk/downloads.h"

#include <string_view>
#include <utility>

#include "framework/gtk/glib_support.h"

namespace ravelin::framework {
namespace {

// Where the save dialog opens: the user's download folder, else the home folder.
GRef<GFile> saveFolder() {
  // GLib keeps this string, so it is not freed here. It is null when no such directory is
  // configured, and a configured one may have been deleted since, hence the second test.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR)) {
    return GRef<GFile>(g_file_new_for_path(downloads));
  }
  return GRef<GFile>(g_file_new_for_path(g_get_home_dir()));
}

}  // namespace

// One download of the page from its start until WebKit reports it finished.
struct Downloads::Record {
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  // Disconnecting first means no later signal can reach this Record through its raw data pointer.
  // The dialog is destroyed explicitly because dropping a reference does not close a native dialog
  // that is still on screen.
  ~Record() {
    g_signal_handlers_disconnect_by_data(download.get(), this);
    if (dialog) {
      g_signal_handlers_disconnect_by_data(dialog.get(), this);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
    }
  }

  Downloads* owner = nullptr;
  std::string label;  // the window whose page started it
  GRef<WebKitDownload> download;
  GRef<GtkFileChooserNative> dialog;
  // Both flags are set by onDownloadFailed and read by onDownloadFinished: cancelled suppresses
  // the report, failed turns it into one without a path.
  bool cancelled = false;
  bool failed = false;
};

Downloads::Downloads(LabelOf labelOf, WindowOf windowOf, Finished finished)
    : labelOf_(std::move(labelOf)),
      windowOf_(std::move(windowOf)),
      finished_(std::move(finished)) {}

Downloads::~Downloads() = default;

void Downloads::clear() {
  records_.clear();
}

void Downloads::accept(WebKitDownload* download, const std::string& objectUrls) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  std::optional<std::string> label = labelOf_(webkit_download_get_web_view(download));
  if (!label || uri == nullptr || !g_str_has_prefix(uri, objectUrls.c_str())) {
    webkit_download_cancel(download);
    return;
  }
  auto record = std::make_unique<Record>();
  record->owner = this;
  record->label = std::move(*label);
  // The caller only lends the pointer, so the Record takes its own reference; its destructor needs
  // a live object to disconnect from.
  record->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
  g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::onDecideDestination),
                   record.get());
  g_signal_connect(download, "failed", G_CALLBACK(&Downloads::onDownloadFailed), record.get());
  g_signal_connect(download, "finished", G_CALLBACK(&Downloads::onDownloadFinished), record.get());
  // The unique_ptr keeps the Record at a fixed address, so the pointers given to the signals above
  // stay valid while the map changes.
  records_.emplace(download, std::move(record));
}

// Returning TRUE keeps the download waiting until the dialog has an answer.
gboolean Downloads::onDecideDestination(WebKitDownload* /*download*/, const char* suggested,
                                        gpointer data) {
  guarded("download destination", [&] {
    auto* record = static_cast<Record*>(data);
    record->owner->askDestination(*record, suggested != nullptr ? suggested : "");
  });
  return TRUE;
}

void Downloads::askDestination(Record& record, const std::string& suggested) {
  GtkWindow* parent = windowOf_(record.label);
  record.dialog.reset(gtk_file_chooser_native_new(
      "Speichern unter", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Speichern", "_Abbrechen"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(record.dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(record.dialog.get()), TRUE);
  const GRef<GFile> folder = saveFolder();
  gtk_file_chooser_set_current_folder(chooser, folder.get(), nullptr);
  // The page proposes a bare file name; never a folder part of it.
  const GOwnedString name(g_path_get_basename(suggested.c_str()));
  // The base name of reports/a.xml is a.xml, but an empty text gives a single dot and / gives
  // itself. Neither of those is a file name, so the dialog's name field is then left alone.
  if (!suggested.empty() && name && std::string_view(name.get()) != "." &&
      std::string_view(name.get()) != G_DIR_SEPARATOR_S) {
    gtk_file_chooser_set_current_name(chooser, name.get());
  }
  g_signal_connect(record.dialog.get(), "response", G_CALLBACK(&Downloads::onSaveResponse),
                   &record);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(record.dialog.get()));
}

void Downloads::onSaveResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  guarded("save dialog", [&] {
    auto* record = static_cast<Record*>(data);
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
      const GRef<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
      const GOwnedString chosen(file ? g_file_get_path(file.get()) : nullptr);
      if (chosen) {
        path = chosen.get();
      }
    }
    // Only hidden: the Record still holds the dialog and destroys it when the download ends.
    gtk_native_dialog_hide(dialog);
    // An empty path covers a dismissed dialog, a missing file and a file without a local path.
    if (path.empty()) {
      webkit_download_cancel(record->download.get());
      return;
    }
    // The dialog asked before an existing file is replaced.
    webkit_download_set_allow_overwrite(record->download.get(), TRUE);
    // The destination lets the waiting download go on, so overwriting has to be permitted before
    // it.
    webkit_download_set_destination(record->download.get(), path.c_str());
  });
}

void Downloads::onDownloadFailed(WebKitDownload* /*download*/, GError* error, gpointer data) {
  auto* record = static_cast<Record*>(data);
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    record->cancelled = true;
  } else {
    record->failed = true;
  }
}

// Also after a failure ("failed" comes first). The record goes here.
void Downloads::onDownloadFinished(WebKitDownload* download, gpointer data) {
  guarded("download finished", [&] {
    auto* record = static_cast<Record*>(data);
    // Copied out first, because the erase below destroys the Record that holds it.
    Downloads* owner = record->owner;
    if (!record->cancelled) {
      std::optional<std::string> saved;
      const char* destination = webkit_download_get_destination(download);
      if (!record->failed && destination != nullptr) {
        saved = destination;
      }
      owner->finished_(record->label, std::move(saved));
    }
    owner->records_.erase(download);
  });
}

}  // namespace ravelin::framework
