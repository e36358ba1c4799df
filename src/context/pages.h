// The application's own pages and pictures, built in as constant data.
#pragma once

#include <cstdint>
#include <span>

#include "webshell/embedded_pages.h"
#include "webshell/picture.h"

namespace quorvel::context {

// "/index.html" (the placeholder page) and "/about.html", in that order.
webshell::EmbeddedPages embedded_pages();

// 256 x 256 RGBA; the pixels are referred to in place.
webshell::RgbaPicture default_window_icon();

// The tray picture's PNG file (32 x 32 RGBA).
std::span<const std::uint8_t> tray_png();

}  // namespace quorvel::context
