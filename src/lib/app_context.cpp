#include "lib/app_context.h"

#include <stdexcept>

namespace noteloom {
namespace {

// The release feed and the key that verifies update signatures. The private half of the key is
// held by the release process, never by the application.
constexpr const char* kUpdateEndpoint = "https://releases.noteloom.app/api/releases/macos";
constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTczRjhFNkU2QTcyOTNEQwpSV1RjazNKcWJvNC9wNUUwOU1jYk5W"
    "cGxKdF"
    "ROTGFqRll5ajRMUEY5dFVLZVdMc3BzS2FHSnZKQQo=";

// A 32 × 32 RGBA icon drawn at compile time: a rounded tile in the window colour with an accent
// bar, so it is a constant of the executable like any other.
constexpr WindowIcon make_window_icon() {
  WindowIcon icon{};
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      const int dx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0);
      const int dy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      const bool inside = dx * dx + dy * dy <= 16;
      const bool accent = x >= 9 && x <= 22 && y >= 14 && y <= 17;
      const int i = (y * kWindowIconSize + x) * 4;
      icon[i + 0] = accent ? 0x7C : 0x1B;
      icon[i + 1] = accent ? 0x9C : 0x1E;
      icon[i + 2] = accent ? 0xFF : 0x27;
      icon[i + 3] = inside ? 0xFF : 0x00;
    }
  }
  return icon;
}

constexpr WindowIcon kWindowIcon = make_window_icon();

}  // namespace

OrderedJson updater_settings() {
  OrderedJson updater = OrderedJson::object();
  updater["endpoints"] = OrderedJson::array({kUpdateEndpoint});
  updater["pubkey"] = kUpdatePublicKey;
  updater["requireSignedVersion"] = true;
  return updater;
}

AppContext build_app_context(WebAssetTable assets) {
  AppContext context;
  context.settings.windows.emplace_back();
  if (context.settings.build.dev_url.rfind("http://", 0) != 0) {
    throw std::runtime_error("the development-server address is not a URL");
  }
  context.settings.plugins["updater"] = updater_settings();
  context.assets = std::make_unique<WebAssetTable>(assets);

  context.default_window_icon = &kWindowIcon;
  return context;
}

}  // namespace noteloom
