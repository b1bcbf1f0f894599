// A small window that offers the files named on its command line for dragging,
// as a file manager does: as a file list and as text/uri-list. The desktop
// tests drag from it onto the program's window with real pointer input.
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> files;

GdkContentProvider* prepare(GtkDragSource* /*source*/, double /*x*/, double /*y*/,
                            gpointer /*data*/) {
  GSList* list = nullptr;
  std::string uris;
  for (const std::string& path : files) {
    GFile* file = g_file_new_for_commandline_arg(path.c_str());
    char* uri = g_file_get_uri(file);
    uris += std::string(uri) + "\r\n";
    g_free(uri);
    list = g_slist_append(list, file);
  }
  GdkFileList* fileList = gdk_file_list_new_from_list(list);
  g_slist_free_full(list, g_object_unref);
  GBytes* bytes = g_bytes_new(uris.data(), uris.size());
  GdkContentProvider* providers[] = {
      gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, fileList),
      gdk_content_provider_new_for_bytes("text/uri-list", bytes),
  };
  g_bytes_unref(bytes);
  g_boxed_free(GDK_TYPE_FILE_LIST, fileList);
  return gdk_content_provider_new_union(providers, 2);
}

void activate(GtkApplication* app, gpointer /*data*/) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Ziehquelle");
  gtk_window_set_default_size(GTK_WINDOW(window), 240, 120);
  GtkWidget* label = gtk_label_new("Rechnungen");
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(prepare), nullptr);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    files.emplace_back(argv[i]);
  }
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  char* none[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, none);
  g_object_unref(app);
  return status;
}
