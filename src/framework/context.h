#pragma once
// What an application built on the framework is made of: its identity, its
// windows, the policy of its pages, the capability granted to them and the
// embedded files they are served from. Immutable once built.
#include <string>
#include <vector>

#include "framework/assets.h"
#include "framework/semantic_version.h"

namespace ravelin::framework {

struct Identity {
  std::string productName;
  SemanticVersion version;
  // Reverse-domain name; also the bus name of the single-instance hand-over.
  std::string identifier;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::vector<std::string> authors;
  std::string description;
};

// The framework's defaults stand beside each setting.
struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Application";
  int width = 800;
  int height = 600;
  int minWidth = 0;  // 0: no minimum
  int minHeight = 0;
  // true: the framework takes file drops itself and emits "drag-drop" with the
  // paths; false: the webview hands drops to the page as HTML drag-and-drop.
  bool dragDropEnabled = true;
  // Name of the window's icon in the desktop's icon theme; empty: none.
  std::string iconName;
};

// Which of the framework's own operations a page may call. Pages are only
// ever trusted on the local origin; the program's own commands are not
// subject to it.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct Context {
  Identity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  // The custom URL scheme that serves the embedded files.
  std::string scheme = "app";
  std::string contentSecurityPolicy;
  Capability capability;
  AssetTable assets;
};

}  // namespace ravelin::framework
