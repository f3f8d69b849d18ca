// The hidden preview windows on GTK 3 and WebKitGTK 4.1. Every preview window has a web view of
// its own on one ephemeral web context (no website data is kept), with scripts switched off, no
// message handler, no navigation but to its own address and no new windows; the private schemes
// are registered on that context too, so their handlers see the preview's label as the caller.
//
// With NOTELOOM_TEST_HOOKS=1 and NOTELOOM_TEST_PRINT_DIR naming a folder, printing writes
// "<label>.pdf" there without a dialog (through "<label>.pdf.part", renamed once the print
// operation has finished), so tests can read what would have been printed.
//
// Threading: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/preview_windows.h"
#include "platform/shell.h"

namespace noteloom::platform::gtk {

class GtkPreviewWindows final : public PreviewWindows {
 public:
  // REQUIRES: `schemes` outlives this object.
  GtkPreviewWindows(const std::map<std::string, SchemeHandler>& schemes,
                    std::function<bool()> main_window_exists);
  ~GtkPreviewWindows() override;
  GtkPreviewWindows(const GtkPreviewWindows&) = delete;
  GtkPreviewWindows& operator=(const GtkPreviewWindows&) = delete;

  bool main_window_exists() const override { return main_window_exists_(); }
  Status<> open_hidden(const PreviewWindowSetup& setup, PreviewWindowHooks hooks) override;
  bool exists(const std::string& label) const override { return windows_.contains(label); }
  Status<> show_and_print(const std::string& label) override;
  Status<> close(const std::string& label) override;

 private:
  struct Window;

  WebKitWebContext* context();
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  void print_to_pdf(Window& window);

  const std::map<std::string, SchemeHandler>& schemes_;
  std::function<bool()> main_window_exists_;
  std::optional<std::filesystem::path> pdf_dir_;
  WebKitWebContext* context_ = nullptr;  // created with the first window
  std::map<std::string, std::unique_ptr<Window>> windows_;
};

}  // namespace noteloom::platform::gtk
