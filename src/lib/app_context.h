// The application context: everything the shell needs before the first window opens, built once
// at start-up from constants of the executable and never changed afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/web_assets.h"

namespace noteloom {

inline constexpr const char* kProductName = "NoteLoom";
inline constexpr const char* kVersionText = "0.1.34";
inline constexpr const char* kApplicationId = "app.noteloom.desktop";
inline constexpr const char* kMainWindowLabel = "main";

struct RgbaColor {
  std::uint8_t r, g, b, a;
};

struct WindowSettings {
  std::string label = kMainWindowLabel;
  std::string url = "index.html";
  std::string title = kProductName;
  int width = 1280;
  int height = 800;
  int min_width = 900;
  int min_height = 600;
  bool centered = true;
  bool resizable = true;
  bool decorations = true;
  bool hidden_title = true;       // the page draws its own title bar
  bool overlay_title_bar = true;  // the content extends under the title bar
  RgbaColor background{0x1B, 0x1E, 0x27, 0xFF};
  bool shell_handles_drag_drop = false;  // drops reach the page as ordinary DOM events
  bool zoom_hotkeys = false;
  bool private_browsing = false;  // local storage persists between runs
};

struct SecuritySettings {
  std::vector<std::string> asset_scope{"**"};
};

struct BuildSettings {
  std::string dev_url = "http://localhost:1420/";
  std::string frontend_dist = "../dist";
};

struct BundleSettings {
  std::vector<std::string> icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                 "icons/icon.icns"};
};

struct ShellSettings {
  std::string product_name = kProductName;
  std::string version = kVersionText;
  std::string identifier = kApplicationId;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  BuildSettings build;
  BundleSettings bundle;
  OrderedJson plugins = OrderedJson::object();  // component name -> settings; one entry, "updater"
};

struct PackageIdentity {
  std::string name = kProductName;
  std::string version = kVersionText;  // major.minor.patch, as the updater reads it
  std::string authors;
  std::string description;
  std::string package_name = "noteloom-app";
};

inline constexpr int kWindowIconSize = 32;
using WindowIcon = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

struct AppContext {
  ShellSettings settings;
  PackageIdentity package;
  const WindowIcon* default_window_icon = nullptr;  // constant data, referenced
  std::unique_ptr<WebAssetTable> assets;

  const WindowSettings& main_window() const { return settings.windows.front(); }
};

// The update feed's settings: endpoints, public key, requireSignedVersion.
OrderedJson updater_settings();

// Builds the context around `assets`. Throws on a programming error in the constants (a version
// or address that does not parse); the start-up code treats that as fatal.
AppContext build_app_context(WebAssetTable assets);

}  // namespace noteloom
