// The file dialog on GTK 4.8: GtkFileChooserNative (the portal's dialog where
// one runs, GTK's own otherwise), driven by the main loop like every widget.
#include "framework/gtk/file_dialog.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "framework/gtk/glib_support.h"

namespace ravelin::framework {
namespace {

// Travels through the signal's data pointer: showGtkOpenFilesDialog releases it and onResponse
// takes it back. The native pointer carries the one reference that creating the dialog returned.
struct OpenDialog {
  GtkFileChooserNative* native = nullptr;
  FilesChosen done;
};

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  const GRef<GListModel> files(gtk_file_chooser_get_files(chooser));
  const guint count = g_list_model_get_n_items(files.get());
  for (guint i = 0; i < count; ++i) {
    const GRef<GFile> file(G_FILE(g_list_model_get_item(files.get(), i)));
    const GOwnedString path(g_file_get_path(file.get()));
    // A file that GIO cannot map to a local path stays in the list as an empty string, so the
    // result has one entry for each selected file.
    paths.emplace_back(path ? path.get() : "");
  }
  return paths;
}

void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  // Owned from here on; the dialog is released with it.
  const std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  const GRef<GtkFileChooserNative> native(open->native);
  guarded("file dialog", [&] {
    // Stays without a value unless the user accepted, so the callback can tell a cancelled dialog
    // from a selection.
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      chosen = chosenPaths(GTK_FILE_CHOOSER(dialog));
    }
    // The paths are read before this point, and the callback runs after it, when the dialog is
    // already gone.
    gtk_native_dialog_destroy(dialog);
    open->done(std::move(chosen));
  });
}

}  // namespace

void showGtkOpenFilesDialog(const std::vector<FileFilter>& filters, FilesChosen done) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // GTK takes the suffix without a leading dot and ignores case: pdf also matches A.PDF.
      gtk_file_filter_add_suffix(gtkFilter, extension.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtkFilter);
    // The chooser keeps its own reference to the filter.
    g_object_unref(gtkFilter);
  }
  auto open = std::make_unique<OpenDialog>(OpenDialog{native, std::move(done)});
  // The handler owns the state from here on.
  g_signal_connect(native, "response", G_CALLBACK(onResponse), open.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace ravelin::framework
