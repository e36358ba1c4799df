// Credential entries: the sign-in token and the server base URL, one stored
// text value each, kept in the platform credential store.
//
// Every operation opens a fresh entry, goes to the store and keeps nothing:
// no copy and no cache outlive the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/credential_backend.h"
#include "webshell/expected.h"

namespace quorvel::desktop {

inline constexpr std::string_view kCredentialService = "quorvix-workspace";
inline constexpr std::string_view kAuthTokenUser = "auth_token";
inline constexpr std::string_view kBaseUrlUser = "base_url";

// Limits of the stored form, in bytes of UTF-8 (the value: of UTF-16).
inline constexpr std::size_t kMaxUserName = 513;
inline constexpr std::size_t kMaxTargetName = 32767;
inline constexpr std::size_t kMaxTargetAlias = 256;
inline constexpr std::size_t kMaxComment = 256;
inline constexpr std::size_t kMaxValueUtf16Bytes = 2560;

// The failure of an entry operation.
struct CredentialFault {
  CredentialFaultKind kind = CredentialFaultKind::store_failure;
  std::string platform_error;  // store_failure, store_unavailable
  std::string attribute;       // attribute_too_long, attribute_invalid
  std::size_t limit = 0;       // attribute_too_long
  std::string reason;          // attribute_invalid
  SecretBytes raw;             // bad_encoding

  std::string display_text() const;
};

// Derives the attributes from the service and `user` and checks limits 1-5
// (user, target, target alias, comment); does not touch the store.
webshell::Expected<CredentialEntry, CredentialFault> open_credential_entry(std::string_view user);

// Each checks the entry's limits again before calling the store.
webshell::Expected<void, CredentialFault> set_entry_text(const CredentialEntry& entry,
                                                         std::string_view value);
webshell::Expected<std::string, CredentialFault> get_entry_text(const CredentialEntry& entry);
webshell::Expected<void, CredentialFault> delete_entry(const CredentialEntry& entry);

// The operations the shell calls. Failures are "keystore init error: {}"
// when the entry cannot be opened, else "keystore store error: {}" /
// "keystore get error: {}", with the fault's display text.
webshell::Status store_credential(std::string_view user, std::string_view value);
// None when no entry exists.
webshell::Expected<std::optional<std::string>> read_credential(std::string_view user);
// A missing entry counts as removed. The only caller ignores failures; they
// carry the fault's display text for diagnostics.
webshell::Status remove_credential(std::string_view user);

// Size of the UTF-16 form of UTF-8 text, in bytes (two per code unit).
std::size_t utf16_byte_length(std::string_view utf8);

// The Windows credential store's side, kept here so that it is tested on
// every platform: the display text of a Windows error code, and the fault a
// failed Cred* call with that code gives.
std::string windows_error_text(std::uint32_t code);
BackendFault windows_store_fault(std::uint32_t code);

}  // namespace quorvel::desktop
