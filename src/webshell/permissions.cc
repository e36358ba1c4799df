#include "webshell/permissions.h"

namespace webshell {
namespace {

bool origin_matches(const PermissionEntry& entry, const CallOrigin& origin) {
  if (const auto* remote = std::get_if<RemoteOrigin>(&entry.origin)) {
    if (origin.local) return false;
    const auto result = remote->pattern.test(origin.address);
    // An address the pattern cannot even process matches nothing.
    return result.has_value() && result.value();
  }
  return origin.local;
}

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
  for (const Glob& glob : globs) {
    if (glob.matches(label)) return true;
  }
  return false;
}

}  // namespace

std::vector<const PermissionEntry*> resolve_command_access(const PermissionTable& table,
                                                           std::string_view command,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallOrigin& origin) {
  std::vector<const PermissionEntry*> admitting;
  const auto it = table.find(command);
  if (it == table.end()) return admitting;
  for (const PermissionEntry& entry : it->second) {
    if (!origin_matches(entry, origin)) continue;
    if (any_matches(entry.webview_labels, webview_label) ||
        any_matches(entry.window_labels, window_label)) {
      admitting.push_back(&entry);
    }
  }
  return admitting;
}

std::vector<const PermissionEntry*> resolve_command_access(const PermissionAuthority& authority,
                                                           std::string_view command,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallOrigin& origin) {
  if (const auto it = authority.denied.find(command); it != authority.denied.end()) {
    for (const PermissionEntry& entry : it->second) {
      if (origin_matches(entry, origin)) return {};
    }
  }
  return resolve_command_access(authority.allowed, command, window_label, webview_label, origin);
}

}  // namespace webshell
