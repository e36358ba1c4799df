// The notification-area icon (GtkStatusIcon, X11 embedding).
#pragma once

#include <functional>
#include <memory>

#include <gtk/gtk.h>

#include "webshell/tray.h"

namespace webshell::gtk {

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // The GTK object behind the icon, for tests that look at its docking.
  virtual GtkStatusIcon* status_icon() const { return nullptr; }
};

// Shows the icon; every pointer event goes to `deliver` on the main thread.
Expected<std::unique_ptr<TrayIcon>> create_status_icon(const TraySpec& tray_spec,
                                                       std::function<void(const TrayPointerEvent&)> deliver);

}  // namespace webshell::gtk
