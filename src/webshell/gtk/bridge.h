// The page command bridge: page scripts POST to ipc://localhost/<command>
// (the name itself travels in a header); the handler checks the page-bridge key, the caller's origin and window
// label against the permission table, then hands the call on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "webshell/app.h"
#include "webshell/application.h"
#include "webshell/context.h"

namespace webshell::gtk {

struct BridgeHooks {
  App* app = nullptr;                        // the running application
  const AppContext* context = nullptr;       // permission table, package record
  // The label of the window that holds the web view, if it is one of ours.
  std::function<std::optional<std::string>(WebKitWebView*)> label_of;
  CommandDispatcher dispatcher;
  bool link_opener = false;                  // the "shell" group is registered
  // Hands an address to the desktop's default handler for it; empty means
  // g_app_info_launch_default_for_uri. Tests put a recorder here.
  std::function<Status(const std::string&)> open_uri;
};

class CommandBridge {
 public:
  explicit CommandBridge(BridgeHooks hooks);  // draws the per-run key
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // The context's page scripts with the key filled in, in order.
  std::vector<std::string> page_scripts() const;
  // Registers the ipc scheme on a web context (once per context).
  void register_on(WebKitWebContext* context);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace webshell::gtk
