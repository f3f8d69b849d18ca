/*
 * Installs the menu bar first and registers the retrieval state only if that succeeds; the click
 * callback keeps a reference to `app`, which must outlive the menu.
 */
#include "setup_hook.h"

#include "lib/menu.h"
#include "retrieval/retrieval_state.h"

namespace noteloom {

void register_managed_state(StateRegistry& state) {
  state.manage(std::make_shared<retrieval::RetrievalState>());
}

Status<> run_setup_hook(platform::ShellApp& app) {
  auto installed = app.install_menu(
      menu::menu_bar_layout(), [&app](const std::string& id) { app.emit(menu::kMenuActionEvent, Json(id)); });
  if (!installed) return installed;
  register_managed_state(app.state());
  return ok_status();
}

}  // namespace noteloom
