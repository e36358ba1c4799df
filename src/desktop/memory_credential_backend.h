// A credential store in memory, for tests: items by target name, like the
// Windows store, with a fault that can be injected into the calls that
// follow and a count of the calls that reached the store.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/credential_backend.h"

namespace quorvel::desktop {

class MemoryCredentialBackend final : public CredentialBackend {
 public:
  webshell::Expected<void, BackendFault> write(const CredentialEntry& entry,
                                               std::string_view value) override;
  webshell::Expected<SecretBytes, BackendFault> read(const CredentialEntry& entry) override;
  webshell::Expected<void, BackendFault> remove(const CredentialEntry& entry) override;

  // Stores bytes under a target name as another program might, text or not.
  void put_raw(std::string_view target_name, std::string_view bytes);
  // A copy of what is stored under a target name.
  std::optional<std::string> stored(std::string_view target_name) const;
  std::size_t item_count() const { return items_.size(); }

  // Every following call fails with this fault, until stop_failing().
  void fail_with(CredentialFaultKind kind, std::string platform_error = {});
  void stop_failing() { fault_.reset(); }

  // Calls of write, read and remove so far.
  int calls() const { return calls_; }

 private:
  std::optional<BackendFault> injected() const;

  std::map<std::string, SecretBytes, std::less<>> items_;
  std::optional<std::pair<CredentialFaultKind, std::string>> fault_;
  int calls_ = 0;
};

}  // namespace quorvel::desktop
