// The notification-area icon.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "webshell/expected.h"
#include "webshell/picture.h"

namespace webshell {

class App;

enum class TrayEventKind { single_click, double_click, pointer_enter, pointer_move, pointer_leave };
enum class TrayButton { none, left, right, middle };
enum class ButtonPhase { none, pressed, released };

struct TrayPointerEvent {
  TrayEventKind kind = TrayEventKind::pointer_move;
  TrayButton button = TrayButton::none;
  ButtonPhase button_phase = ButtonPhase::none;
  friend bool operator==(const TrayPointerEvent&, const TrayPointerEvent&) = default;
};

using TrayEventHandler = std::function<void(App&, const TrayPointerEvent&)>;

struct TraySpec {
  RgbaPicture picture;
  std::string tooltip;
  TrayEventHandler handler;
};

void set_tray_picture(TraySpec& tray_spec, RgbaPicture picture);
void set_tray_tooltip(TraySpec& tray_spec, std::string text);
void set_tray_event_handler(TraySpec& tray_spec, TrayEventHandler handler);

struct TrayHandle {
  std::string id;
};

// libpng: any PNG to 8-bit straight RGBA.
Expected<RgbaPicture> decode_png_picture(std::span<const std::uint8_t> png);

}  // namespace webshell
