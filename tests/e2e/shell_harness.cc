// A small program on the real GTK backend for the end-to-end tests. The
// scenario (argv[1]) picks the setup step; afterwards it answers one-line
// requests on standard input, one reply line each on standard output:
//   eval <label> <function body>   the body's (awaited) result as JSON
//   focus|maximize|show <label>    the App request's outcome
//   xid <label>                    the X window id of the window
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "context/pages.h"
#include "webshell/app.h"
#include "webshell/application.h"
#include "webshell/menu.h"

#include "harness_x11.h"
#include "request_lines.h"

namespace {

using webshell::App;
using webshell::LogicalSize;
using webshell::PageSource;
using webshell::WindowSpec;

App* running_app = nullptr;

void reply(const std::string& line) {
  std::cout << line << std::endl;
}

webshell::ApplicationMenu harness_menu() {
  auto about = webshell::new_action_item("about", "About", true);
  auto quit = webshell::new_standard_item(webshell::StandardItemKind::quit_application);
  auto group = webshell::new_menu_group("File", {*about, *quit});
  auto menu = webshell::new_application_menu({*group});
  return *menu;
}

WindowSpec plain_window(std::string label, PageSource page) {
  WindowSpec window_spec;
  window_spec.window_title = "harness " + label;
  window_spec.label = std::move(label);
  window_spec.page = std::move(page);
  return window_spec;
}

// The main window as the product asks for it.
WindowSpec main_window(const std::string& url, const std::string& profile) {
  WindowSpec window_spec = plain_window("main", PageSource::external(url));
  window_spec.content_size = LogicalSize{1280, 800};
  window_spec.min_content_size = LogicalSize{800, 600};
  window_spec.centred = true;
  window_spec.profile_folder = profile;
  return window_spec;
}

WindowSpec fixed_window() {
  WindowSpec window_spec = plain_window("fixed", PageSource::local("about.html"));
  window_spec.content_size = LogicalSize{340, 320};
  window_spec.user_resizable = false;
  window_spec.user_minimizable = false;
  window_spec.user_maximizable = false;
  window_spec.centred = true;
  return window_spec;
}

// argv: scenario, then its arguments.
webshell::SetupStep setup_for(const std::vector<std::string>& args) {
  const std::string scenario = args.empty() ? "" : args[0];
  auto arg = [args](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  return [scenario, arg](App& app) -> webshell::Status {
    running_app = &app;
    if (scenario == "fail-setup") return webshell::fail("the harness refuses");
    if (scenario == "two-windows") {
      // argv: two-windows [menu]
      if (arg(1) == "menu") {
        auto previous = app.install_application_menu(harness_menu());
        if (!previous) return webshell::fail(previous.error());
      }
      for (const char* label : {"a", "b"}) {
        auto w = app.create_app_window(plain_window(label, PageSource::local("index.html")));
        if (!w) return webshell::fail(w.error());
      }
      return {};
    }
    if (scenario == "main") {
      // argv: main <url> <profile folder> [menu]
      if (arg(3) == "menu") {
        auto previous = app.install_application_menu(harness_menu());
        if (!previous) return webshell::fail(previous.error());
      }
      if (auto made = app.make_folder_path(arg(2)); !made) return made;
      auto w = app.create_app_window(main_window(arg(1), arg(2)));
      if (!w) return webshell::fail(w.error());
      return {};
    }
    if (scenario == "label-conflict") {
      auto first = app.create_app_window(plain_window("main", PageSource::local("index.html")));
      if (!first) return webshell::fail(first.error());
      auto second = app.create_app_window(plain_window("main", PageSource::local("about.html")));
      reply(second ? std::string("second window created") : "conflict: " + second.error());
      return {};
    }
    if (scenario == "fixed") {
      auto previous = app.install_application_menu(harness_menu());
      if (!previous) return webshell::fail(previous.error());
      auto w = app.create_app_window(fixed_window());
      if (!w) return webshell::fail(w.error());
      return {};
    }
    return webshell::fail("unknown scenario `" + scenario + "`");
  };
}

// The web view of the window named by its label.
WebKitWebView* view_of(const std::string& label) {
  WebKitWebView* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr && found == nullptr; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (label != gtk_widget_get_name(window)) continue;
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* c = children; c != nullptr; c = c->next)
      if (WEBKIT_IS_WEB_VIEW(c->data)) found = WEBKIT_WEB_VIEW(c->data);
    g_list_free(children);
  }
  g_list_free(toplevels);
  return found;
}

GtkWidget* window_of(const std::string& label) {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next)
    if (label == gtk_widget_get_name(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  g_list_free(toplevels);
  return found;
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    reply(std::string("error ") + error->message);
    g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  reply(std::string("value ") + (json != nullptr ? json : "undefined"));
  g_free(json);
  g_object_unref(value);
}

void handle_request(const std::string& line) {
  std::istringstream in(line);
  std::string op, label;
  in >> op >> label;
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);

  if (op == "eval") {
    WebKitWebView* view = view_of(label);
    if (view == nullptr) return reply("error no window " + label);
    webkit_web_view_call_async_javascript_function(view, rest.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_eval_done, nullptr);
    return;
  }
  if (op == "xid") {
    GtkWidget* window = window_of(label);
    if (window == nullptr) return reply("error no window " + label);
    return reply("xid " + std::to_string(harness_x11_window_id(gtk_widget_get_window(window))));
  }
  webshell::WindowRef ref{label};
  webshell::Status result = webshell::fail("unknown request `" + op + "`");
  if (op == "focus") result = running_app->request_window_focus(ref);
  if (op == "maximize") result = running_app->request_window_maximize(ref);
  if (op == "show") result = running_app->request_window_show(ref);
  if (op == "script") result = running_app->run_page_script(ref, rest);
  reply(result ? std::string("ok") : "error " + result.error());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  webshell::AppBuilder builder;
  builder.register_link_opener(webshell::LinkOpener{"shell"});
  builder.register_setup_step(setup_for(args));
  builder.add_menu_listener([](App&, const webshell::MenuSelection& selection) {
    reply("menu " + selection.id);
  });

  auto app = webshell::build_application(std::move(builder),
                                         quorvel::context::create_app_context(quorvel::context::embedded_pages()));
  if (!app) {
    std::fprintf(stderr, "error while running harness: %s\n", app.error().c_str());
    return 1;
  }
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_request_line<handle_request>,
                 nullptr);
  int code = webshell::run_application(**app);
  std::cout << "exit " << code << std::endl;
  return code;
}
