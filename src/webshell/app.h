// The running application as the application's own code sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/context.h"
#include "webshell/expected.h"
#include "webshell/menu.h"
#include "webshell/tray.h"
#include "webshell/window.h"

namespace webshell {

class App {
 public:
  virtual ~App() = default;

  virtual const AppContext& context() const = 0;

  virtual Expected<WindowRef> create_app_window(const WindowSpec& window_spec) = 0;
  virtual std::optional<WindowRef> find_app_window(std::string_view label) = 0;
  virtual Status request_window_show(const WindowRef& window) = 0;
  virtual Status request_window_focus(const WindowRef& window) = 0;
  virtual Status request_window_maximize(const WindowRef& window) = 0;
  virtual Status run_page_script(const WindowRef& window, std::string_view script) = 0;

  // Returns the menu installed before, if any.
  virtual Expected<std::optional<ApplicationMenu>> install_application_menu(ApplicationMenu menu) = 0;
  virtual Expected<TrayHandle> create_tray_icon(TraySpec tray_spec) = 0;

  virtual Expected<std::string> resolve_user_app_folder() = 0;
  virtual Status make_folder_path(const std::string& path) = 0;
  // Milliseconds since 1970 (0 before it).
  virtual std::uint64_t unix_time_millis() = 0;
};

}  // namespace webshell
