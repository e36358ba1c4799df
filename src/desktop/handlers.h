// Reactions to the application menu and the tray icon.
#pragma once

#include <string_view>

#include "webshell/app.h"
#include "webshell/menu.h"
#include "webshell/tray.h"

namespace quorvel::desktop {

inline constexpr std::string_view tray_click_script =
    "window.dispatchEvent(new CustomEvent('quorvel:tray-click'))";

webshell::WindowSpec about_window_spec();

void handle_menu_event(webshell::App& app, const webshell::MenuSelection& selection);
void handle_tray_event(webshell::App& app, const webshell::TrayPointerEvent& event);

}  // namespace quorvel::desktop
