#pragma once
// The GTK backend's file-open dialog (gtk/file_dialog.cpp); main thread only.
#include <vector>

#include "framework/file_dialog.h"

namespace ravelin::framework {

void showGtkOpenFilesDialog(const std::vector<FileFilter>& filters, FilesChosen done);

}  // namespace ravelin::framework
