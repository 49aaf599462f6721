// Runs inside with-keyring.sh: a private session bus with an unlocked GNOME Keyring, or no bus.

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/credentials_secret_service.h"
#include "support/credential_checks.h"

namespace fennimar {
namespace {

TEST(Keyring, SecretServiceKeepsTheRules) {
    SecretServiceCredentialStore store;
    test::check_credential_rules(store, "t" + std::to_string(getpid()) + "-");
}

TEST(Keyring, WithoutBusFailsWithItsTextAndWritesNothing) {
    SecretServiceCredentialStore store;
    for (auto r :
         {credential_set(store, "provider-1", "k"), credential_delete(store, "provider-1")}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text.rfind("Couldn't access platform secure storage: ", 0), 0u)
            << r.error().text;
    }
    auto g = credential_get(store, "provider-1");
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().text.rfind("Couldn't access platform secure storage: ", 0), 0u);
}

}  // namespace
}  // namespace fennimar
