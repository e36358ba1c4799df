#include "context/pages.h"

#include "context/embedded_data.h"

namespace quorvel::context {

webshell::EmbeddedPages embedded_pages() {
  return webshell::EmbeddedPages({
      {"/index.html", data::index_html_br()},
      {"/about.html", data::about_html_br()},
  });
}

webshell::RgbaPicture default_window_icon() {
  return webshell::RgbaPicture::constant(256, 256, data::window_icon_rgba());
}

std::span<const std::uint8_t> tray_png() { return data::tray_png(); }

}  // namespace quorvel::context
