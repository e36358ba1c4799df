#include "webshell/permissions.h"

#include <optional>

#include "weburl/url.h"

namespace webshell {
namespace {

// The call's page address, parsed at most once however many entries test it.
class CallAddress {
 public:
  explicit CallAddress(const CallOrigin& origin) : origin_(origin) {}
  const CallOrigin& origin() const { return origin_; }
  const weburl::Url* url() {
    if (!parsed_) parsed_.emplace(weburl::parse(origin_.address));
    return parsed_->has_value() ? &parsed_->value() : nullptr;
  }

 private:
  const CallOrigin& origin_;
  std::optional<weburl::ParseResult<weburl::Url>> parsed_;
};

bool origin_matches(const PermissionEntry& entry, CallAddress& call) {
  if (const auto* remote = std::get_if<RemoteOrigin>(&entry.origin)) {
    if (call.origin().local) return false;
    // An address that does not parse, or that the pattern cannot even
    // process, matches nothing.
    const weburl::Url* url = call.url();
    if (!url) return false;
    const auto result = remote->pattern.test(*url);
    return result.has_value() && result.value();
  }
  return call.origin().local;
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
  CallAddress call(origin);
  for (const PermissionEntry& entry : it->second) {
    if (!origin_matches(entry, call)) continue;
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
    CallAddress call(origin);
    for (const PermissionEntry& entry : it->second) {
      if (origin_matches(entry, call)) return {};
    }
  }
  return resolve_command_access(authority.allowed, command, window_label, webview_label, origin);
}

}  // namespace webshell
