// The assembled application, exactly as the program starts it, with two
// hooks for the end-to-end tests:
//   - after the real setup step, requests arrive on standard input, one line
//     each, and get one reply line on standard output;
//   - the command "e2e_report" is answered here (null) and its arguments go
//     to standard output as "report <id> <result JSON>"; every other command
//     goes to the real dispatcher.
//
// Requests:
//   run <label> <id> <body>     runs the async function body in the window's
//                               page through App::run_page_script; the page
//                               reports {"value": v} or {"thrown": text}
//                               with e2e_report under <id>, which comes
//                               out as "report <id> <window label> <json>"
//   eval <label> <body>         the body's awaited result, evaluated by the
//                               engine directly (for pages that may call no
//                               command): "value <json>" or "error <text>"
//   menu <id>                   hands a MenuSelection to the menu listener
//   labels                      "labels" and the labels of the open windows
//   xid <label>                 "xid" and the X window id
//   pos <label> <title>[|<item>]  "pos x y": screen centre of a menu bar
//                               entry, or of an item of its open menu
//   popups                      "popups" and the texts of every mapped
//                               pop-up window (tooltips, menus), '|'-joined
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/pages.h"
#include "desktop/commands.h"
#include "desktop/handlers.h"
#include "desktop/startup.h"
#include "webshell/app.h"
#include "webshell/application.h"

#include "harness_x11.h"
#include "request_lines.h"

namespace {

using webshell::App;

App* running_app = nullptr;

void emit(const std::string& line) { std::cout << line << std::endl; }

void each_widget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  visit(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c != nullptr; c = c->next) each_widget(GTK_WIDGET(c->data), visit);
  g_list_free(children);
}

template <typename T>
T* first_of(GtkWidget* root, GType type) {
  T* found = nullptr;
  each_widget(root, [&](GtkWidget* w) {
    if (found == nullptr && G_TYPE_CHECK_INSTANCE_TYPE(w, type)) found = reinterpret_cast<T*>(w);
  });
  return found;
}

std::vector<GtkWidget*> toplevels() {
  std::vector<GtkWidget*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(all);
  return out;
}

// The application's windows are toplevels named by their label that hold
// a web view.
GtkWidget* window_of(const std::string& label) {
  for (GtkWidget* w : toplevels())
    if (label == gtk_widget_get_name(w) && first_of<WebKitWebView>(w, WEBKIT_TYPE_WEB_VIEW) != nullptr) return w;
  return nullptr;
}

WebKitWebView* view_of(const std::string& label) {
  GtkWidget* window = window_of(label);
  return window != nullptr ? first_of<WebKitWebView>(window, WEBKIT_TYPE_WEB_VIEW) : nullptr;
}

// Menu labels carry "_" before an access key.
std::string plain_label(const char* text) {
  std::string out;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p)
    if (*p != '_' || p[1] == '_') out += *p;
  return out;
}

GtkWidget* menu_item_in(GtkWidget* shell, const std::string& text) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c != nullptr; c = c->next) {
    if (!GTK_IS_MENU_ITEM(c->data) || GTK_IS_SEPARATOR_MENU_ITEM(c->data)) continue;
    if (plain_label(gtk_menu_item_get_label(GTK_MENU_ITEM(c->data))) == text) found = GTK_WIDGET(c->data);
  }
  g_list_free(children);
  return found;
}

std::string screen_centre(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* top_window = gtk_widget_get_window(top);
  if (top_window == nullptr || !gtk_widget_get_mapped(widget)) return "error not on screen";
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int wx = 0, wy = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(widget, top, a.width / 2, a.height / 2, &wx, &wy);
  gdk_window_get_origin(top_window, &ox, &oy);
  return "pos " + std::to_string(ox + wx) + " " + std::to_string(oy + wy);
}

std::string menu_position(const std::string& label, const std::string& path) {
  GtkWidget* window = window_of(label);
  if (window == nullptr) return "error no window " + label;
  GtkWidget* bar = first_of<GtkWidget>(window, GTK_TYPE_MENU_BAR);
  if (bar == nullptr) return "error no menu bar";
  const auto bar_end = path.find('|');
  GtkWidget* entry = menu_item_in(bar, path.substr(0, bar_end));
  if (entry == nullptr) return "error no entry " + path.substr(0, bar_end);
  if (bar_end == std::string::npos) return screen_centre(entry);
  GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry));
  GtkWidget* item = menu != nullptr ? menu_item_in(menu, path.substr(bar_end + 1)) : nullptr;
  if (item == nullptr) return "error no item " + path;
  return screen_centre(item);
}

std::string popup_texts() {
  std::string out = "popups";
  for (GtkWidget* w : toplevels()) {
    if (gtk_window_get_window_type(GTK_WINDOW(w)) != GTK_WINDOW_POPUP || !gtk_widget_get_mapped(w)) continue;
    std::string texts;
    each_widget(w, [&](GtkWidget* child) {
      if (GTK_IS_LABEL(child) && gtk_widget_get_mapped(child)) {
        if (!texts.empty()) texts += "|";
        texts += gtk_label_get_text(GTK_LABEL(child));
      }
    });
    out += " [" + texts + "]";
  }
  return out;
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    emit(std::string("error ") + (error != nullptr ? error->message : "failed"));
    g_clear_error(&error);
    return;
  }
  char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  emit(std::string("value ") + (json != nullptr ? json : "null"));
  g_free(json);
  g_object_unref(value);
}

// The page reports its outcome itself, through the command bridge.
std::string reporting_script(const std::string& id, const std::string& body) {
  return "(async () => { let r; try { r = { value: await (async () => {\n" + body +
         "\n})() }; } catch (e) { r = { thrown: String(e) }; }\n"
         "window.__WEBSHELL__.core.invoke('e2e_report', { id: " +
         nlohmann::json(id).dump() + ", result: r }); })(); void 0;";
}

void handle_request(const std::string& line) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  auto word = [&in] {
    std::string w;
    in >> w;
    return w;
  };
  auto rest = [&in] {
    std::string r;
    std::getline(in, r);
    if (!r.empty() && r.front() == ' ') r.erase(0, 1);
    return r;
  };

  if (op == "run") {
    const std::string label = word(), id = word();
    auto window = running_app->find_app_window(label);
    if (!window) return emit("error no window " + label);
    webshell::Status ran = running_app->run_page_script(*window, reporting_script(id, rest()));
    return emit(ran ? std::string("ok") : "error " + ran.error());
  }
  if (op == "eval") {
    const std::string label = word();
    WebKitWebView* view = view_of(label);
    if (view == nullptr) return emit("error no window " + label);
    const std::string body = rest();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_eval_done, nullptr);
    return;
  }
  if (op == "menu") {
    quorvel::desktop::handle_menu_event(*running_app, webshell::MenuSelection{word()});
    return emit("ok");
  }
  if (op == "labels") {
    std::string out = "labels";
    for (GtkWidget* w : toplevels())
      if (window_of(gtk_widget_get_name(w)) == w) out += std::string(" ") + gtk_widget_get_name(w);
    return emit(out);
  }
  if (op == "xid") {
    GtkWidget* window = window_of(word());
    if (window == nullptr) return emit("error no window");
    return emit("xid " + std::to_string(harness_x11_window_id(gtk_widget_get_window(window))));
  }
  if (op == "pos") {
    const std::string label = word();
    return emit(menu_position(label, rest()));
  }
  if (op == "popups") return emit(popup_texts());
  emit("error unknown request `" + op + "`");
}

}  // namespace

int main() {
  webshell::AppBuilder builder = quorvel::desktop::assemble_application();

  webshell::SetupStep setup = builder.setup_step;
  builder.setup_step = [setup](App& app) -> webshell::Status {
    webshell::Status done = setup(app);
    if (!done) return done;
    running_app = &app;
    // Requests are served only once the program's own setup has run.
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_request_line<handle_request>,
                   nullptr);
    g_io_channel_unref(input);
    emit("ready");
    return done;
  };

  webshell::CommandDispatcher dispatch = builder.dispatcher;
  builder.dispatcher = [dispatch](App& app, webshell::CommandCall& call) {
    if (call.name != "e2e_report") return dispatch(app, call);
    const auto* args = std::get_if<nlohmann::json>(&call.payload);
    const nlohmann::json report = args != nullptr ? *args : nlohmann::json();
    emit("report " + report.value("id", std::string("?")) + " " + call.window.label + " " +
         report.value("result", nlohmann::json()).dump());
    webshell::send_command_reply(call, webshell::CommandReply::ok(nullptr));
    return true;
  };

  webshell::AppContext context = quorvel::desktop::create_context_on_thread(quorvel::context::embedded_pages());
  auto app = webshell::build_application(std::move(builder), std::move(context));
  if (!app) {
    std::fprintf(stderr, "error while running Quorvel Workspace: %s\n", app.error().c_str());
    return 1;
  }
  const int code = webshell::run_application(**app);
  emit("exit " + std::to_string(code));
  return code;
}
