#include "webshell/tray.h"

#include <utility>

namespace webshell {

void set_tray_picture(TraySpec& tray_spec, RgbaPicture picture) { tray_spec.picture = std::move(picture); }

void set_tray_tooltip(TraySpec& tray_spec, std::string text) { tray_spec.tooltip = std::move(text); }

void set_tray_event_handler(TraySpec& tray_spec, TrayEventHandler handler) { tray_spec.handler = std::move(handler); }

}  // namespace webshell
