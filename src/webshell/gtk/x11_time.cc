#include "webshell/gtk/x11_time.h"

#include <gdk/gdkx.h>

namespace webshell::gtk {

guint32 window_manager_time(GdkWindow* window) {
  if (GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

}  // namespace webshell::gtk
