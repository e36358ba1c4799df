// Xlib's macros (Status, None, Bool) clash with the platform's names, so
// the X11 calls live in their own file.
#pragma once

#include <gdk/gdk.h>

namespace webshell::gtk {

// The X server's current time for requests the window manager checks
// (focus stealing prevention); GDK_CURRENT_TIME off X11.
guint32 window_manager_time(GdkWindow* window);

// Whether the window is minimised, asked of the X server itself: GDK's own
// state lags until it has read the window manager's change.
bool is_minimised_now(GdkWindow* window);

}  // namespace webshell::gtk
