#include "desktop/memory_credential_backend.h"

#include <utility>

namespace quorvel::desktop {

namespace {

BackendFault missing() {
  BackendFault fault;
  fault.kind = CredentialFaultKind::entry_missing;
  return fault;
}

}  // namespace

std::optional<BackendFault> MemoryCredentialBackend::injected() const {
  if (!fault_) return std::nullopt;
  BackendFault fault;
  fault.kind = fault_->first;
  fault.platform_error = fault_->second;
  return fault;
}

webshell::Expected<void, BackendFault> MemoryCredentialBackend::write(const CredentialEntry& entry,
                                                                      std::string_view value) {
  ++calls_;
  if (auto fault = injected()) return webshell::Unexpected{std::move(*fault)};
  items_.insert_or_assign(entry.target_name, SecretBytes(value));
  return {};
}

webshell::Expected<SecretBytes, BackendFault> MemoryCredentialBackend::read(
    const CredentialEntry& entry) {
  ++calls_;
  if (auto fault = injected()) return webshell::Unexpected{std::move(*fault)};
  auto it = items_.find(entry.target_name);
  if (it == items_.end()) return webshell::Unexpected{missing()};
  return SecretBytes(it->second.view());
}

webshell::Expected<void, BackendFault> MemoryCredentialBackend::remove(
    const CredentialEntry& entry) {
  ++calls_;
  if (auto fault = injected()) return webshell::Unexpected{std::move(*fault)};
  if (items_.erase(entry.target_name) == 0) return webshell::Unexpected{missing()};
  return {};
}

void MemoryCredentialBackend::put_raw(std::string_view target_name, std::string_view bytes) {
  items_.insert_or_assign(std::string(target_name), SecretBytes(bytes));
}

std::optional<std::string> MemoryCredentialBackend::stored(std::string_view target_name) const {
  auto it = items_.find(target_name);
  if (it == items_.end()) return std::nullopt;
  return std::string(it->second.view());
}

void MemoryCredentialBackend::fail_with(CredentialFaultKind kind, std::string platform_error) {
  fault_.emplace(kind, std::move(platform_error));
}

}  // namespace quorvel::desktop
