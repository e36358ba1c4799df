#include "webshell/application.h"

namespace webshell {

AppBuilder& AppBuilder::register_link_opener(LinkOpener opener) {
  link_openers.push_back(std::move(opener));
  return *this;
}

AppBuilder& AppBuilder::register_setup_step(SetupStep step) {
  setup_step = std::move(step);
  return *this;
}

AppBuilder& AppBuilder::add_menu_listener(MenuListener listener) {
  menu_listeners.push_back(std::move(listener));
  return *this;
}

AppBuilder& AppBuilder::register_command_dispatcher(CommandDispatcher dispatcher) {
  this->dispatcher = std::move(dispatcher);
  return *this;
}

}  // namespace webshell
