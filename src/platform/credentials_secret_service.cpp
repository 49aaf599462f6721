#include "platform/credentials_secret_service.h"

#include <libsecret/secret.h>

#include <memory>

namespace fennimar {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema v{};
        v.name = "org.fennimar.Credential";
        // Items are found by their attributes alone, whatever schema name wrote them.
        v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return v;
    }();
    return &s;
}

// The lookup attributes of one entry; the strings must outlive the table.
class Attributes {
  public:
    explicit Attributes(std::string_view entry)
        : service_(kCredentialService),
          account_(entry),
          table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table_, const_cast<char*>("account"), account_.data());
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

  private:
    std::string service_;
    std::string account_;
    GHashTable* table_;
};

// No session bus or no Secret Service on it means the store cannot be reached; anything the
// service itself answered is a failure of the store.
CredentialError error_of(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    bool unreachable = error != nullptr &&
                       (error->domain == G_IO_ERROR || (error->domain == G_DBUS_ERROR &&
                                                        error->code != G_DBUS_ERROR_ACCESS_DENIED));
    if (error != nullptr) g_error_free(error);
    return unreachable ? credential_error_unreachable(message) : credential_error_platform(message);
}

}  // namespace

Result<std::optional<std::string>, CredentialError> SecretServiceCredentialStore::read(
    std::string_view entry) {
    Attributes attrs(entry);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookupv_binary_sync(schema(), attrs.get(), nullptr, &error);
    if (error != nullptr) {
        if (value != nullptr) secret_value_unref(value);
        return fail(error_of(error));
    }
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes != nullptr ? bytes : "", length);
    secret_value_unref(value);  // libsecret wipes its own copy
    return std::optional<std::string>(std::move(secret));
}

Result<void, CredentialError> SecretServiceCredentialStore::write(std::string_view entry,
                                                                  std::string_view secret) {
    Attributes attrs(entry);
    std::string label = std::string(entry) + "." + std::string(kCredentialService);
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"),
        &secret_value_unref);
    GError* error = nullptr;
    gboolean ok =
        secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                           label.c_str(), value.get(), nullptr, &error);
    if (!ok || error != nullptr) return fail(error_of(error));
    return {};
}

Result<void, CredentialError> SecretServiceCredentialStore::remove(std::string_view entry) {
    Attributes attrs(entry);
    GError* error = nullptr;
    // FALSE without an error means nothing matched: a missing entry is success.
    secret_password_clearv_sync(schema(), attrs.get(), nullptr, &error);
    if (error != nullptr) return fail(error_of(error));
    return {};
}

}  // namespace fennimar
