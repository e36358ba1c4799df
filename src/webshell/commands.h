// Page command calls as the bridge hands them to the application.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/expected.h"
#include "webshell/window.h"

namespace webshell {

// A resolved reply carries JSON text; a rejection carries its text.
struct CommandReply {
  bool resolved = true;
  std::string value;
  // Invalid UTF-8 in a text becomes U+FFFD rather than an exception.
  static CommandReply ok(const nlohmann::json& json) {
    return {true, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  static CommandReply reject(std::string text) { return {false, std::move(text)}; }
  friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

using RawBytes = std::vector<std::uint8_t>;

struct CommandCall {
  std::string name;                                // exactly as the page sent it
  std::variant<nlohmann::json, RawBytes> payload;  // argument object, or raw bytes
  WindowRef window;
  std::function<void(CommandReply)> responder;
  bool replied = false;
};

// Delivers the call's one reply; later replies are dropped.
void send_command_reply(CommandCall& call, CommandReply reply);

// The string member `key` of the argument object, or the rejection text.
Expected<std::string> read_string_arg(const CommandCall& call, std::string_view command,
                                      std::string_view key);

// 100-nanosecond units since 1601-01-01 UTC to milliseconds since 1970;
// 0 for a time before 1970.
std::uint64_t unix_millis_from_filetime(std::uint64_t units);
// The system clock in 100-nanosecond units since 1601-01-01 UTC.
std::uint64_t system_filetime_now();

}  // namespace webshell
