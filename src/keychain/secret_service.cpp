/*
 * Implements the Secret Service keychain on libsecret, using the file vault both as the fallback
 * and as a source to migrate from. Each keyring call runs synchronously under a CallDeadline,
 * whose timer thread cancels the call once its limit passes; callError then reports the
 * cancellation as "no answer within". SecretServiceKeychain reads the vault first and moves any
 * value it finds into the keyring. The first failed keyring call sets a process-wide flag that
 * sends all later calls of the run to the vault and prints one warning. The session-bus probe is
 * cached per bus address.
 */
#include "keychain/secret_service.hpp"

#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "keychain/secret_library.hpp"
#include "platform/platform.hpp"
#include "validate/sanitize.hpp"

namespace lvc::keychain {
namespace {

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";

// The flag is process-wide: succeeded sets it on the first keyring failure, and nothing clears it
// during the run.
std::atomic<bool> failedThisRun{false};
// The flag is shared by every notice, so only the first warning of the run, from any store, is
// printed.
std::atomic<bool> noticeGiven{false};

// Null once libsecret is loaded; every way into the keyring below checks this before it calls lib().
Status libraryError() {
  const auto& api = secretApi();
  return api ? nullptr : api.error();
}

const SecretApi& lib() { return *secretApi(); }

const SecretSchema* itemSchema() {
  // Both attributes are strings, and itemAttributes fills exactly these two keys.
  static const SecretSchema schema = {
      "lvc.Keychain",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
  };
  return &schema;
}

// Cancels its GCancellable once the limit passes, unless the call it guards has returned by then.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds limit) : limit_(limit), cancellable_(lib().g_cancellable_new()) {
    // The timer waits up to limit for done_. If it is not set by then, the timer cancels the
    // cancellable, which makes the blocking GIO call return with an error.
    timer_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // The predicate form copes with spurious wakeups and with a notify sent before the wait
      // began.
      if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
        expired_ = true;
        lib().g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      // done_ is set under the lock before notifying, so the timer cannot miss it.
      done_ = true;
    }
    finished_.notify_one();
    // The join comes before the unref, so the timer never cancels a freed cancellable.
    timer_.join();
    lib().g_object_unref(cancellable_);
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  std::chrono::milliseconds limit() const { return limit_; }
  bool expired() {
    // The lock is needed because the timer thread writes expired_.
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  std::chrono::milliseconds limit_;
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  bool expired_ = false;
  std::thread timer_;
};

struct GErrorDeleter {
  void operator()(GError* e) const { lib().g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct AttributesDeleter {
  void operator()(GHashTable* t) const { lib().g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, AttributesDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* v) const { lib().secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

template <class T>
struct ObjectDeleter {
  void operator()(T* o) const { lib().g_object_unref(o); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectDeleter<T>>;

Err callError(const char* what, CallDeadline& deadline, GError* error) {
  // Takes ownership of error, which may be null, so it is freed on every path.
  ErrorPtr owned(error);
  if (deadline.expired()) {
    const auto ms = deadline.limit().count();
    // For example, 5000 ms shows as "5 s" and 2500 ms as "2500 ms".
    const std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return plainError(std::string(what) + ": no answer within " + limit);
  }
  // The keyring's message is sanitized before it can reach the terminal.
  return plainError(std::string(what) + ": " + validate::sanitizeForTerminal(error ? error->message : "failed"));
}

// D-Bus carries only UTF-8 text; a name that is not cannot be stored there.
Status checkNames(std::string_view service, std::string_view account) {
  LVC_TRY(libraryError());
  // Explicit lengths are passed, so a name with a NUL byte fails validation instead of being cut
  // short.
  if (!lib().g_utf8_validate(service.data(), static_cast<gssize>(service.size()), nullptr) ||
      !lib().g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr)) {
    return plainError("keychain names are not UTF-8 text");
  }
  return nullptr;
}

AttributesPtr itemAttributes(std::string_view service, std::string_view account) {
  const SecretApi& g = lib();
  // The table owns its keys and values and frees them with g_free, hence the g_strdup and
  // g_strndup copies; g_strndup also adds the terminator that string_view lacks.
  AttributesPtr attributes(g.g_hash_table_new_full(g.g_str_hash, g.g_str_equal, g.g_free, g.g_free));
  g.g_hash_table_insert(attributes.get(), g.g_strdup("service"), g.g_strndup(service.data(), service.size()));
  g.g_hash_table_insert(attributes.get(), g.g_strdup("account"), g.g_strndup(account.data(), account.size()));
  return attributes;
}

Status storeItem(std::string_view service, std::string_view account, std::string_view secret,
                 std::chrono::milliseconds limit) {
  LVC_TRY(checkNames(service, account));
  const std::string label = std::string(service) + " (" + std::string(account) + ")";
  ValuePtr value(lib().secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  CallDeadline deadline(limit);
  GError* error = nullptr;
  // The temporary attribute table lives until the end of the full expression, which covers the
  // whole call.
  if (!lib().secret_password_storev_binary_sync(itemSchema(), itemAttributes(service, account).get(),
                                                SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                deadline.cancellable(), &error)) {
    return callError("secret service store", deadline, error);
  }
  return nullptr;
}

// Empty when the keyring holds no such item. A locked item is an error: unlocking takes a password prompt,
// which no one could answer within the time limit.
Result<std::string> lookupItem(std::string_view service, std::string_view account, std::chrono::milliseconds limit) {
  if (Err e = checkNames(service, account)) return fail(e);
  CallDeadline deadline(limit);
  GError* error = nullptr;
  // Secrets are loaded but nothing is unlocked, so only an unlocked item arrives with its value.
  GList* items = lib().secret_service_search_sync(nullptr, itemSchema(), itemAttributes(service, account).get(),
                                                  SECRET_SEARCH_LOAD_SECRETS, deadline.cancellable(), &error);
  // Failure is signalled by error, not by a null list; a null list simply means no match.
  if (error) return fail(callError("secret service lookup", deadline, error));
  Result<std::string> found = std::string();
  if (items) {
    // Only the first match is read.
    auto* item = static_cast<SecretItem*>(items->data);
    if (lib().secret_item_get_locked(item)) {
      found = fail(plainError("secret service lookup: the keyring is locked"));
    } else if (ValuePtr value{lib().secret_item_get_secret(item)}) {
      gsize size = 0;
      const gchar* bytes = lib().secret_value_get(value.get(), &size);
      found = std::string(bytes, size);
    }
  }
  // Every non-error path reaches this line, including the locked one, so the list and its items
  // are always released.
  lib().g_list_free_full(items, lib().g_object_unref);
  return found;
}

Status clearItem(std::string_view service, std::string_view account, std::chrono::milliseconds limit) {
  LVC_TRY(checkNames(service, account));
  CallDeadline deadline(limit);
  GError* error = nullptr;
  // False without an error means there was nothing to remove.
  lib().secret_password_clearv_sync(itemSchema(), itemAttributes(service, account).get(), deadline.cancellable(),
                                    &error);
  // Only an error counts as a failure, so clearing an absent entry succeeds.
  if (error) return callError("secret service clear", deadline, error);
  return nullptr;
}

// The label of the collection new items go to ("Login" for the usual desktop keyring).
Result<std::string> defaultCollectionLabel(std::chrono::milliseconds limit) {
  if (Err e = libraryError()) return fail(e);
  CallDeadline deadline(limit);
  GError* error = nullptr;
  ObjectPtr<SecretService> service(lib().secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error));
  if (!service) return fail(callError("secret service connect", deadline, error));
  ObjectPtr<SecretCollection> collection(lib().secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error));
  // The same error pointer is reused; it is still null here because the service call succeeded.
  if (error) return fail(callError("secret service collection", deadline, error));
  // A missing default alias is reported as "default" rather than as an error.
  if (!collection) return std::string("default");
  gchar* label = lib().secret_collection_get_label(collection.get());
  // A null or empty label also reads as "default". The label is sanitized because it comes from
  // another program.
  std::string text = label && *label ? validate::sanitizeForTerminal(label) : std::string("default");
  lib().g_free(label);
  return text;
}

bool busOffersSecrets(std::chrono::milliseconds limit) {
  CallDeadline deadline(limit);
  // The connect error is dropped: any failure here just means there is no keyring.
  ObjectPtr<GDBusConnection> bus(lib().g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), nullptr));
  if (!bus) return false;
  // A bus that goes away must end the keyring calls, not the program.
  lib().g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  GError* raw = nullptr;
  // A GVariantType is its type string (the cast is what G_VARIANT_TYPE does without its checking call).
  const auto* replyType = reinterpret_cast<const GVariantType*>("(b)");
  // The call consumes the floating parameter from g_variant_new, so only the reply needs an unref.
  // limit serves both as the D-Bus timeout and as the deadline.
  GVariant* reply = lib().g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      lib().g_variant_new("(s)", kSecretsBusName), replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<gint>(limit.count()), deadline.cancellable(), &raw);
  // The error is owned only so that it is freed; its content is not used.
  const ErrorPtr error(raw);
  if (!reply) return false;
  gboolean owned = FALSE;
  lib().g_variant_get(reply, "(b)", &owned);
  lib().g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

bool sessionBusOffersSecretService(std::chrono::milliseconds limit) {
  const std::string address = platform::getEnvOr("DBUS_SESSION_BUS_ADDRESS", "");
  // Without libsecret the bus cannot be asked: the keyring counts as absent (doctor says why).
  if (address.empty() || libraryError()) return false;
  // One answer per bus for the whole run, so that stores opened later do not ask again.
  static std::mutex mutex;
  static std::optional<std::pair<std::string, bool>> known;
  std::lock_guard lock(mutex);
  // The bus is probed again only when DBUS_SESSION_BUS_ADDRESS has changed. The probe runs under
  // the mutex, so concurrent first callers wait for one answer.
  if (!known || known->first != address) known = std::pair{address, busOffersSecrets(limit)};
  return known->second;
}

bool secretServiceFailedThisRun() { return failedThisRun.load(); }

void noticeOnce(io::Writer& notices, std::string_view text) {
  // A failed notice must not stop the secret from being stored.
  if (!noticeGiven.exchange(true)) (void)notices.write(text);
}

SecretServiceKeychain::SecretServiceKeychain(std::string configDir, io::Writer& notices,
                                             std::chrono::milliseconds limit)
    : vault_(std::move(configDir)), notices_(notices), limit_(limit) {}

// Every keyring outcome passes through here. The first error sets failedThisRun for the whole
// process and prints at most one warning, so every later call on any SecretServiceKeychain goes to
// the vault.
bool SecretServiceKeychain::succeeded(const Err& e) const {
  if (!e) return true;
  failedThisRun = true;
  noticeOnce(notices_, "警告: Secret Service 调用失败 (" + errorText(e) + ")，改用加密文件保存凭据\n");
  return false;
}

std::optional<std::string> SecretServiceKeychain::keyringValue(std::string_view service,
                                                               std::string_view account) const {
  // Once a keyring call has failed, the keyring is not asked again; nullopt then means unknown,
  // not absent.
  if (secretServiceFailedThisRun()) return std::nullopt;
  auto value = lookupItem(service, account, limit_);
  // A locked keyring or a timeout also counts as a failure, so from then on the run uses only the
  // vault.
  if (!succeeded(value ? nullptr : value.error())) return std::nullopt;
  return std::move(*value);
}

std::string SecretServiceKeychain::movedFromVault(std::string_view service, std::string_view account,
                                                  std::string value) const {
  // If the store fails, the value stays in the vault and is still returned, so the caller sees no
  // difference.
  if (!secretServiceFailedThisRun() && succeeded(storeItem(service, account, value, limit_))) {
    vault_.remove(service, account);
  }
  return value;
}

Status SecretServiceKeychain::set(std::string_view service, std::string_view account, std::string_view secret) const {
  if (!secretServiceFailedThisRun() && succeeded(storeItem(service, account, secret, limit_))) {
    // One store holds the login: an older vault copy must not come back later.
    vault_.remove(service, account);
    return nullptr;
  }
  // This is reached after any keyring failure, whether in this call or earlier in the run, so set
  // still stores the secret.
  return vault_.set(service, account, secret);
}

std::string SecretServiceKeychain::get(std::string_view service, std::string_view account) const {
  // The vault is read first: a value left there by an earlier fallback is moved into the keyring
  // on this read.
  std::string fromVault = vault_.get(service, account);
  if (!fromVault.empty()) return movedFromVault(service, account, std::move(fromVault));
  return keyringValue(service, account).value_or(std::string());
}

void SecretServiceKeychain::remove(std::string_view service, std::string_view account) const {
  // The vault copy is removed even when the keyring is unusable.
  vault_.remove(service, account);
  if (!secretServiceFailedThisRun()) succeeded(clearItem(service, account, limit_));
}

bool SecretServiceKeychain::holds(std::string_view service, std::string_view account) const {
  // A vault file counts even when it cannot be read, which matches holds' meaning of a damaged
  // entry. A keyring item counts only when it gives a non-empty value.
  if (vault_.holds(service, account)) return true;
  std::string value = keyringValue(service, account).value_or(std::string());
  const bool found = !value.empty();
  OPENSSL_cleanse(value.data(), value.size());
  return found;
}

std::string SecretServiceKeychain::describe() const {
  // describe reports the store actually in use: the vault once the keyring has failed, including
  // when reading the label fails in this call.
  if (secretServiceFailedThisRun()) return vault_.describe();
  auto label = defaultCollectionLabel(limit_);
  if (!succeeded(label ? nullptr : label.error())) return vault_.describe();
  return "Secret Service (" + *label + " keyring)";
}

}  // namespace lvc::keychain
