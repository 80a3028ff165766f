/*
 * Reads, writes and removes credentials through libsecret's synchronous calls, one entry object
 * per account. entry() takes a reference to the current GCancellable, has service() open the
 * Secret Service or return the remembered outcome, and gives both to a LibsecretEntry, whose calls
 * block under that cancellable. cancel_calls() cancels it from another thread and puts a fresh one
 * in its place. Opening and cancelling use separate mutexes, so an opening that hangs can still be
 * cancelled.
 */
#include "secrets/libsecret_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <utility>

namespace tovanix::secrets {

namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";
constexpr const char* kContentType = "text/plain";

// Items are matched by their attributes alone, so items written by other tools for the
// same service and account (secret-tool, another build) are the same items.
const SecretSchema* schema() {
  // Zero-initialising the schema leaves a null name after the two attributes, which is where
  // libsecret stops reading the list. The static is built once even when two pool threads arrive
  // together.
  static const SecretSchema instance = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &instance;
}

struct CancellableUnref {
  void operator()(GCancellable* c) const { g_object_unref(c); }
};
using CancellablePtr = std::unique_ptr<GCancellable, CancellableUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Collects a GError written through an out-parameter and frees it.
class ErrorSlot {
 public:
  GError** out() { return &raw_; }
  // Empties the slot as it hands the error over, so the destructor does not free it a second time.
  ErrorPtr take() { return ErrorPtr(std::exchange(raw_, nullptr)); }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

// The text is copied into the result before `error` is freed. A missing error or an empty message
// gives the fallback.
std::string error_text(ErrorPtr error, std::string_view fallback) {
  if (error && error->message && *error->message) return error->message;
  return std::string(fallback);
}

class LibsecretEntry final : public SecretEntry {
 public:
  LibsecretEntry(SecretService* service, std::string service_name, std::string account,
                 CancellablePtr cancellable)
      : service_(service),
        service_name_(std::move(service_name)),
        account_(std::move(account)),
        cancellable_(std::move(cancellable)) {}

  SecretResult<std::optional<std::string>> read() override {
    ErrorSlot error;
    const ValuePtr value(secret_service_lookup_sync(service_, schema(), attributes().get(),
                                                    cancellable_.get(), error.out()));
    // A null value means either a failure or no such item; only the error tells them apart, so it
    // is checked first.
    if (auto e = error.take()) return std::unexpected(error_text(std::move(e), "lookup failed"));
    if (!value) return std::optional<std::string>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::in_place, bytes, length);
  }

  SecretResult<void> write(std::string_view value) override {
    // The length goes along because a string_view need not end in a zero byte.
    const ValuePtr secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), kContentType));
    const std::string label = fmt::format("{} {}", service_name_, account_);
    ErrorSlot error;
    const bool stored =
        secret_service_store_sync(service_, schema(), attributes().get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), secret.get(), cancellable_.get(), error.out());
    if (!stored) return std::unexpected(error_text(error.take(), "store failed"));
    return {};
  }

  SecretResult<void> remove() override {
    ErrorSlot error;
    // FALSE without an error means nothing matched: already absent, which is success.
    secret_service_clear_sync(service_, schema(), attributes().get(), cancellable_.get(),
                              error.out());
    if (auto e = error.take()) return std::unexpected(error_text(std::move(e), "delete failed"));
    return {};
  }

 private:
  // The table has no destroy functions, so freeing it leaves the strings alone. As a temporary in
  // a call's argument list, it lives until that blocking call returns.
  AttributesPtr attributes() const {
    AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
    // The table borrows the strings, which outlive every call that uses it.
    g_hash_table_insert(table.get(), const_cast<char*>(kServiceAttribute),
                        const_cast<char*>(service_name_.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>(kAccountAttribute),
                        const_cast<char*>(account_.c_str()));
    return table;
  }

  SecretService* service_;  // owned by the store, which outlives its entries' calls
  std::string service_name_;
  std::string account_;
  // The entry's own reference, so the object outlasts the store's. Once cancelled it stays
  // cancelled, and the entry's later calls fail too.
  CancellablePtr cancellable_;
};

}  // namespace

LibsecretStore::LibsecretStore(std::string service_name)
    : service_name_(std::move(service_name)), cancellable_(g_cancellable_new()) {}

LibsecretStore::~LibsecretStore() {
  if (opened_ && *opened_) g_object_unref(static_cast<SecretService*>(**opened_));
  g_object_unref(static_cast<GCancellable*>(cancellable_));
}

void* LibsecretStore::current_cancellable() {
  // Under the lock, cancel_calls() cannot release the object between the reading of the pointer
  // and g_object_ref.
  std::scoped_lock lock(cancel_mutex_);
  return g_object_ref(static_cast<GCancellable*>(cancellable_));
}

void LibsecretStore::cancel_calls() {
  std::scoped_lock lock(cancel_mutex_);
  // The swap and the cancelling share the lock: a call starting afterwards gets the fresh object,
  // while calls under way hold their own references to the cancelled one.
  auto* cancelled = static_cast<GCancellable*>(std::exchange(cancellable_, g_cancellable_new()));
  g_cancellable_cancel(cancelled);
  g_object_unref(cancelled);
}

SecretResult<void*> LibsecretStore::service(void* cancellable) {
  // Held throughout the opening, so simultaneous first calls try one at a time and the later ones
  // find the stored outcome.
  std::scoped_lock lock(open_mutex_);
  if (!opened_) {
    ErrorSlot error;
    SecretService* opened = secret_service_get_sync(
        SECRET_SERVICE_OPEN_SESSION, static_cast<GCancellable*>(cancellable), error.out());
    if (opened) {
      opened_.emplace(static_cast<void*>(opened));
    } else {
      auto failure = error.take();
      // A cancelled opening says nothing about the store: the next call tries again.
      if (failure && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return std::unexpected(error_text(std::move(failure), "cancelled"));
      }
      opened_.emplace(
          std::unexpected(error_text(std::move(failure), "cannot open the Secret Service")));
    }
  }
  return *opened_;
}

SecretResult<std::unique_ptr<SecretEntry>> LibsecretStore::entry(std::string_view account) {
  // Fetched before service(), which may block, so that a cancel_calls() during the opening reaches
  // this call.
  CancellablePtr cancellable(static_cast<GCancellable*>(current_cancellable()));
  auto opened = service(cancellable.get());
  if (!opened) return std::unexpected(opened.error());
  return std::make_unique<LibsecretEntry>(static_cast<SecretService*>(*opened), service_name_,
                                          std::string(account), std::move(cancellable));
}

}  // namespace tovanix::secrets
