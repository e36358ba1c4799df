#include "desktop/handlers.h"

namespace quorvel::desktop {

using webshell::ButtonPhase;
using webshell::TrayButton;
using webshell::TrayEventKind;

webshell::WindowSpec about_window_spec() {
  webshell::WindowSpec window_spec;
  window_spec.label = "about";
  window_spec.page = webshell::PageSource::local("about.html");
  window_spec.window_title = "Sobre Quorvel Workspace";
  window_spec.content_size = webshell::LogicalSize{340, 320};
  window_spec.user_resizable = false;
  window_spec.user_minimizable = false;
  window_spec.user_maximizable = false;
  window_spec.centred = true;
  return window_spec;
}

void handle_menu_event(webshell::App& app, const webshell::MenuSelection& selection) {
  if (selection.id != "about") return;
  if (auto about = app.find_app_window("about")) {
    (void)app.request_window_focus(*about);
    return;
  }
  (void)app.create_app_window(about_window_spec());
}

void handle_tray_event(webshell::App& app, const webshell::TrayPointerEvent& event) {
  if (event.button != TrayButton::left) return;
  const bool click = event.kind == TrayEventKind::single_click && event.button_phase == ButtonPhase::released;
  const bool double_click = event.kind == TrayEventKind::double_click;
  if (!click && !double_click) return;

  auto main = app.find_app_window("main");
  if (!main) return;
  (void)app.request_window_show(*main);
  (void)app.request_window_focus(*main);
  if (click) {
    (void)app.run_page_script(*main, tray_click_script);
  } else {
    (void)app.request_window_maximize(*main);
  }
}

}  // namespace quorvel::desktop
