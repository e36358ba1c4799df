#include "webshell/tray.h"

#include <utility>

namespace webshell {

void set_tray_picture(TraySpec& spec, RgbaPicture picture) { spec.picture = std::move(picture); }

void set_tray_tooltip(TraySpec& spec, std::string text) { spec.tooltip = std::move(text); }

void set_tray_event_handler(TraySpec& spec, TrayEventHandler handler) { spec.handler = std::move(handler); }

}  // namespace webshell
