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
// program (with or without a schema name) is found.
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

BackendFault unavailable(std::string text) {
  return BackendFault{CredentialFaultKind::store_unavailable, std::move(text), {}};
}

BackendFault copy(const BackendFault& fault) {
  return BackendFault{fault.kind, fault.platform_error, SecretBytes(fault.raw.view())};
}

// One operation: one or two libsecret calls under a single deadline.
class Operation {
 public:
  explicit Operation(std::chrono::milliseconds timeout)
      : timeout_(timeout), deadline_(Clock::now() + timeout), cancellable_(g_cancellable_new()) {}
  ~Operation() { g_object_unref(cancellable_); }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Starts an async call with (cancellable, callback, user data) and runs
  // the private context until it finishes. At the deadline the call is
  // cancelled; libsecret mostly answers that at once, but some of its
  // paths never complete a cancelled task, so a short while later the call
  // is given up. Returns the result, owned by the caller, or nullptr when
  // the call was given up.
  template <class Start>
  GAsyncResult* run(Start&& start) {
    GMainContext* context = secret_context();
    g_main_context_push_thread_default(context);
    auto* pending = new Pending;
    start(cancellable_, &Operation::finished, pending);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    guint left_ms = left.count() > 0 ? static_cast<guint>(left.count()) : 0;
    GSource* cancel = g_timeout_source_new(left_ms);
    g_source_set_callback(cancel, &Operation::cancel, cancellable_, nullptr);
    g_source_attach(cancel, context);
    bool gave_up = false;
    GSource* give_up = g_timeout_source_new(left_ms + kGraceMs);
    g_source_set_callback(give_up, &Operation::give_up, &gave_up, nullptr);
    g_source_attach(give_up, context);
    while (pending->result == nullptr && !gave_up) g_main_context_iteration(context, TRUE);
    for (GSource* source : {cancel, give_up}) {
      g_source_destroy(source);
      g_source_unref(source);
    }
    g_main_context_pop_thread_default(context);
    GAsyncResult* result = pending->result;
    if (result == nullptr) {
      pending->abandoned = true;  // freed by its callback, if that ever comes
    } else {
      delete pending;
    }
    return result;
  }

  BackendFault timed_out() const {
    BackendFault fault;
    fault.kind = CredentialFaultKind::store_unavailable;
    fault.platform_error =
        "No answer from the Secret Service within " + std::to_string(timeout_.count()) + " ms";
    return fault;
  }

  BackendFault fault(GError* error) const {
    if (g_cancellable_is_cancelled(cancellable_)) {
      g_error_free(error);
      return timed_out();
    }
    BackendFault fault;
    fault.kind = unreachable(error) ? CredentialFaultKind::store_unavailable
                                    : CredentialFaultKind::store_failure;
    g_dbus_error_strip_remote_error(error);
    fault.platform_error = error->message;
    g_error_free(error);
    return fault;
  }

  // The matching items, locked ones included; nothing is unlocked, since
  // that would ask for a prompt. Secrets are loaded for the unlocked ones.
  webshell::Expected<GList*, BackendFault> search(const Attributes& attributes, SecretSearchFlags flags) {
    GAsyncResult* result = run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_search(nullptr, schema(), attributes.get(),
                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), c, cb, data);
    });
    if (result == nullptr) return webshell::Unexpected{timed_out()};
    GError* error = nullptr;
    GList* items = secret_service_search_finish(nullptr, result, &error);
    g_object_unref(result);
    if (error != nullptr) return webshell::Unexpected{fault(error)};
    return items;
  }

  // Nothing unlocked matched. A locked item is not a missing one.
  static BackendFault missing_or_locked(GList* items) {
    BackendFault fault;
    fault.kind = CredentialFaultKind::entry_missing;
    for (GList* i = items; i != nullptr; i = i->next) {
      if (secret_item_get_locked(SECRET_ITEM(i->data))) return unavailable("The Secret Service collection is locked");
    }
    return fault;
  }

 private:
  struct Pending {
    GAsyncResult* result = nullptr;
    bool abandoned = false;
  };
  static void finished(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    if (pending->abandoned) {
      delete pending;
      return;
    }
    pending->result = G_ASYNC_RESULT(g_object_ref(result));
  }

  static gboolean cancel(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
  }
  static gboolean give_up(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }

  // How long a cancelled call may take to finish before it is given up.
  static constexpr guint kGraceMs = 1000;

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

  // Storing never asks to unlock: an unlock prompt that nobody answers
  // would hold the caller, and dismissing one at the timeout makes
  // gnome-keyring 42 abort. A locked collection is reported at once.
  webshell::Expected<void, BackendFault> write(const CredentialEntry& entry,
                                               std::string_view value) override {
    Operation op(timeout_);
    GAsyncResult* result = op.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_collection_for_alias(nullptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, cb, data);
    });
    if (result == nullptr) return webshell::Unexpected{op.timed_out()};
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return webshell::Unexpected{op.fault(error)};
    if (collection == nullptr) return webshell::Unexpected{unavailable("The Secret Service has no default collection")};
    if (secret_collection_get_locked(collection)) {
      g_object_unref(collection);
      return webshell::Unexpected{unavailable("The Secret Service collection is locked")};
    }

    Attributes attributes(entry);
    // libsecret copies the bytes into its wiped-on-free memory; passing the
    // length keeps a value with a NUL in it whole.
    SecretValue* secret = secret_value_new(value.empty() ? "" : value.data(),
                                           static_cast<gssize>(value.size()), "text/plain");
    // No schema: the item gets exactly the two attributes, so that it
    // replaces an item with the same two written by another program.
    result = op.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_item_create(collection, nullptr, attributes.get(), entry.target_name.c_str(), secret,
                         SECRET_ITEM_CREATE_REPLACE, c, cb, data);
    });
    secret_value_unref(secret);
    g_object_unref(collection);
    if (result == nullptr) return webshell::Unexpected{op.timed_out()};
    SecretItem* item = secret_item_create_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return webshell::Unexpected{op.fault(error)};
    g_object_unref(item);
    return {};
  }

  // A search rather than a password lookup: the lookup asks to unlock a
  // locked collection and then waits on the prompt.
  webshell::Expected<SecretBytes, BackendFault> read(const CredentialEntry& entry) override {
    Operation op(timeout_);
    Attributes attributes(entry);
    auto items = op.search(attributes, SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return webshell::Unexpected{copy(items.error())};
    SecretValue* secret = nullptr;
    for (GList* i = *items; i != nullptr && secret == nullptr; i = i->next) {
      SecretItem* item = SECRET_ITEM(i->data);
      if (!secret_item_get_locked(item)) secret = secret_item_get_secret(item);
    }
    BackendFault fault = Operation::missing_or_locked(*items);
    g_list_free_full(*items, g_object_unref);
    if (secret == nullptr) return webshell::Unexpected{std::move(fault)};
    // The bytes as stored, whatever content type the writer gave them.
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
    if (result == nullptr) return webshell::Unexpected{op.timed_out()};
    GError* error = nullptr;
    gboolean removed = secret_password_clear_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return webshell::Unexpected{op.fault(error)};
    if (removed) return {};
    // Nothing unlocked was there to remove; a locked item stays.
    auto items = op.search(attributes, SECRET_SEARCH_NONE);
    if (!items) return webshell::Unexpected{copy(items.error())};
    BackendFault fault = Operation::missing_or_locked(*items);
    g_list_free_full(*items, g_object_unref);
    return webshell::Unexpected{std::move(fault)};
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
