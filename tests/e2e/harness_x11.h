// Xlib's macros clash with the platform's names; kept apart.
#pragma once

#include <gdk/gdk.h>

unsigned long harness_x11_window_id(GdkWindow* window);
