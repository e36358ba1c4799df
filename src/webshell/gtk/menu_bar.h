// One GtkMenuBar per window, built from the shared menu description.
#pragma once

#include <functional>

#include <gtk/gtk.h>

#include "webshell/menu.h"

namespace webshell::gtk {

struct MenuActions {
  std::function<void(const MenuSelection&)> select;  // custom items only
  std::function<void()> quit;                         // ends the loop with 0
};

// Builds the bar for `window` and attaches its accelerators to it. Standard
// items act on `window` (or its focused web view) natively.
GtkWidget* build_menu_bar(const ApplicationMenu& menu, GtkWindow* window, const MenuActions& actions);

}  // namespace webshell::gtk
