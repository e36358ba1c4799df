// Constant data generated at build time (see embed.cmake).
#pragma once

#include <cstdint>
#include <span>

namespace quorvel::context::data {

std::span<const std::uint8_t> index_html_br();     // web/index.html, Brotli
std::span<const std::uint8_t> about_html_br();     // web/about.html, Brotli
std::span<const std::uint8_t> tray_png();          // icons/tray.png
std::span<const std::uint8_t> window_icon_rgba();  // icons/window-icon.rgba

}  // namespace quorvel::context::data
