#include "harness_x11.h"

#include <gdk/gdkx.h>

unsigned long harness_x11_window_id(GdkWindow* window) {
  return window != nullptr && GDK_IS_X11_WINDOW(window) ? GDK_WINDOW_XID(window) : 0;
}
