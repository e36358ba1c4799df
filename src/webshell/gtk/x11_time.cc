#include "webshell/gtk/x11_time.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace webshell::gtk {

guint32 window_manager_time(GdkWindow* window) {
  if (GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

bool is_minimised_now(GdkWindow* window) {
  const bool gdk_says = (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (!GDK_IS_X11_WINDOW(window)) return gdk_says;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Atom state = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "_NET_WM_STATE");
  const Atom hidden =
      gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "_NET_WM_STATE_HIDDEN");
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(gdk_window_get_display(window));
  const int rc = XGetWindowProperty(display, GDK_WINDOW_XID(window), state, 0, 1024, False, XA_ATOM, &type,
                                    &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(window));
  if (rc != Success || data == nullptr) return gdk_says;
  bool minimised = false;
  if (type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) minimised = minimised || atoms[i] == hidden;
  }
  XFree(data);
  return minimised;
}

}  // namespace webshell::gtk
