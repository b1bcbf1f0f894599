#pragma once
// The page's downloads on WebKitGTK: only its own object URLs (its exports) are
// taken; each one asks the user where to save it and tells the page how it ended.
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ravelin::framework {

class Downloads {
 public:
  // The label of the window that shows `view`; nothing for a view not of ours.
  using LabelOf = std::function<std::optional<std::string>(WebKitWebView* view)>;
  // The GTK window of a label; nullptr once it has closed.
  using WindowOf = std::function<GtkWindow*(const std::string& label)>;
  // Where the file was saved; nothing when the download failed.
  using Finished = std::function<void(const std::string& label, std::optional<std::string> saved)>;

  Downloads(LabelOf labelOf, WindowOf windowOf, Finished finished);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  ~Downloads();

  // Takes `download` when its address starts with `objectUrls` and one of our
  // windows started it; cancels it otherwise.
  void accept(WebKitDownload* download, const std::string& objectUrls);
  void clear();

 private:
  struct Record;

  void askDestination(Record& record, const std::string& suggested);
  static gboolean onDecideDestination(WebKitDownload* download, const char* suggested,
                                      gpointer data);
  static void onSaveResponse(GtkNativeDialog* dialog, int response, gpointer data);
  static void onDownloadFailed(WebKitDownload* download, GError* error, gpointer data);
  static void onDownloadFinished(WebKitDownload* download, gpointer data);

  LabelOf labelOf_;
  WindowOf windowOf_;
  Finished finished_;
  std::map<WebKitDownload*, std::unique_ptr<Record>> records_;
};

}  // namespace ravelin::framework
