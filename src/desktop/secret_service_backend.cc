// Credentials in the Secret Service (gnome-keyring or another) through
// libsecret. An item carries the attributes service and username and the
// target name as its label.
#include "desktop/credential_backend.h"

#include <string>
#include <utility>

#if defined(QUORVEL_HAVE_LIBSECRET)

#include <libsecret/secret.h>

namespace quorvel::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// Finds items by the two attributes alone, so that an item written by any
// program (with or without a schema name) is found. Storing uses no schema
// at all: the item then has exactly these two attributes and replaces such
// an item instead of standing beside it.
const SecretSchema* schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.quorvel.Workspace.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Every libsecret call runs on this context and only while we iterate it.
// The shared service proxy is created on it too, so its signals arrive
// where we are listening during the next call.
GMainContext* secret_context() {
  static GMainContext* const context = g_main_context_new();
  return context;
}

class Attributes {
 public:
  explicit Attributes(const CredentialEntry& entry)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("username"), const_cast<char*>(entry.user.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

// One operation: one or two libsecret calls under a single deadline.
class Operation {
 public:
  explicit Operation(std::chrono::milliseconds timeout)
      : timeout_(timeout), deadline_(Clock::now() + timeout), cancellable_(g_cancellable_new()) {}
  ~Operation() { g_object_unref(cancellable_); }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Starts an async call with (cancellable, callback, user data) and runs
  // the private context until it finishes; at the deadline the call is
  // cancelled, which libsecret answers promptly (also while it waits for a
  // prompt). Returns the result, owned by the caller.
  template <class Start>
  GAsyncResult* run(Start&& start) {
    GMainContext* context = secret_context();
    g_main_context_push_thread_default(context);
    GAsyncResult* result = nullptr;
    start(cancellable_, &Operation::finished, &result);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    GSource* timer = g_timeout_source_new(left.count() > 0 ? static_cast<guint>(left.count()) : 0);
    g_source_set_callback(
        timer,
        +[](gpointer cancellable) -> gboolean {
          g_cancellable_cancel(G_CANCELLABLE(cancellable));
          return G_SOURCE_REMOVE;
        },
        cancellable_, nullptr);
    g_source_attach(timer, context);
    while (result == nullptr) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context);
    return result;
  }

  BackendFault fault(GError* error) const {
    BackendFault fault;
    if (g_cancellable_is_cancelled(cancellable_)) {
      fault.kind = CredentialFaultKind::store_unavailable;
      fault.platform_error =
          "No answer from the Secret Service within " + std::to_string(timeout_.count()) + " ms";
    } else {
      fault.kind = unreachable(error) ? CredentialFaultKind::store_unavailable
                                      : CredentialFaultKind::store_failure;
      g_dbus_error_strip_remote_error(error);
      fault.platform_error = error->message;
    }
    g_error_free(error);
    return fault;
  }

  // Nothing unlocked matched. A locked item is not a missing one: say the
  // store is unavailable rather than report the entry absent (or removed).
  BackendFault missing_unless_locked(const Attributes& attributes) {
    GAsyncResult* result = run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_search(nullptr, schema(), attributes.get(), SECRET_SEARCH_ALL, c, cb, data);
    });
    GError* error = nullptr;
    GList* items = secret_service_search_finish(nullptr, result, &error);
    g_object_unref(result);
    if (error != nullptr) return fault(error);
    bool locked = false;
    for (GList* i = items; i != nullptr; i = i->next) {
      locked = locked || secret_item_get_locked(SECRET_ITEM(i->data));
    }
    g_list_free_full(items, g_object_unref);
    BackendFault fault;
    if (locked) {
      fault.kind = CredentialFaultKind::store_unavailable;
      fault.platform_error = "The Secret Service collection holding the item is locked";
    } else {
      fault.kind = CredentialFaultKind::entry_missing;
    }
    return fault;
  }

 private:
  static void finished(GObject*, GAsyncResult* result, gpointer out) {
    *static_cast<GAsyncResult**>(out) = G_ASYNC_RESULT(g_object_ref(result));
  }

  // No bus, no service behind the name, a service that failed to start or
  // does not answer, or a locked collection.
  static bool unreachable(const GError* error) {
    if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_DBUS_ERROR;
    if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_IS_LOCKED;
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
      default:
        return false;
    }
  }

  std::chrono::milliseconds timeout_;
  Clock::time_point deadline_;
  GCancellable* cancellable_;
};

class SecretServiceBackend final : public CredentialBackend {
 public:
  explicit SecretServiceBackend(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  webshell::Expected<void, BackendFault> write(const CredentialEntry& entry,
                                               std::string_view value) override {
    Operation op(timeout_);
    Attributes attributes(entry);
    // libsecret copies the bytes into its wiped-on-free memory; passing the
    // length keeps a value with a NUL in it whole.
    SecretValue* secret = secret_value_new(value.empty() ? "" : value.data(),
                                           static_cast<gssize>(value.size()), "text/plain");
    GAsyncResult* result = op.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_password_storev_binary(nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                    entry.target_name.c_str(), secret, c, cb, data);
    });
    secret_value_unref(secret);
    GError* error = nullptr;
    secret_password_store_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return webshell::Unexpected{op.fault(error)};
    return {};
  }

  webshell::Expected<SecretBytes, BackendFault> read(const CredentialEntry& entry) override {
    Operation op(timeout_);
    Attributes attributes(entry);
    GAsyncResult* result = op.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_password_lookupv(schema(), attributes.get(), c, cb, data);
    });
    GError* error = nullptr;
    // The binary form: the bytes as stored, whatever their content type.
    SecretValue* secret = secret_password_lookup_binary_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return webshell::Unexpected{op.fault(error)};
    if (secret == nullptr) return webshell::Unexpected{op.missing_unless_locked(attributes)};
    gsize size = 0;
    const gchar* data = secret_value_get(secret, &size);
    SecretBytes bytes(std::string_view(data, size));
    secret_value_unref(secret);  // wipes libsecret's copy
    return bytes;
  }

  webshell::Expected<void, BackendFault> remove(const CredentialEntry& entry) override {
    Operation op(timeout_);
    Attributes attributes(entry);
    GAsyncResult* result = op.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_password_clearv(schema(), attributes.get(), c, cb, data);
    });
    GError* error = nullptr;
    gboolean removed = secret_password_clear_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return webshell::Unexpected{op.fault(error)};
    if (!removed) return webshell::Unexpected{op.missing_unless_locked(attributes)};
    return {};
  }

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<CredentialBackend> make_secret_service_backend(std::chrono::milliseconds timeout) {
  return std::make_unique<SecretServiceBackend>(timeout);
}

}  // namespace quorvel::desktop

#else  // !QUORVEL_HAVE_LIBSECRET

namespace quorvel::desktop {

namespace {

// A build without libsecret has no store to reach.
class NoSecretServiceBackend final : public CredentialBackend {
 public:
  webshell::Expected<void, BackendFault> write(const CredentialEntry&, std::string_view) override {
    return webshell::Unexpected{fault()};
  }
  webshell::Expected<SecretBytes, BackendFault> read(const CredentialEntry&) override {
    return webshell::Unexpected{fault()};
  }
  webshell::Expected<void, BackendFault> remove(const CredentialEntry&) override {
    return webshell::Unexpected{fault()};
  }

 private:
  static BackendFault fault() {
    BackendFault fault;
    fault.kind = CredentialFaultKind::store_unavailable;
    fault.platform_error = "built without Secret Service support";
    return fault;
  }
};

}  // namespace

std::unique_ptr<CredentialBackend> make_secret_service_backend(std::chrono::milliseconds) {
  return std::make_unique<NoSecretServiceBackend>();
}

}  // namespace quorvel::desktop

#endif
