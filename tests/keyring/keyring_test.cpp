// Runs inside with-keyring.sh: a private session bus with an unlocked GNOME Keyring, or no bus.

#include <unistd.h>

#include <gtest/gtest.h>

#include "ai/provider_commands.h"
#include "platform/credentials_secret_service.h"
#include "support/recording_emitter.h"
#include "support/test_db.h"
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

// The provider commands over the real keyring: the key goes there and nowhere else; without a
// keyring the creation fails with the store's text and leaves no row.
TEST(Keyring, ProviderKeysLiveInTheKeyring) {
    test::TestDb tdb;
    test::RecordingEmitter events;
    SecretServiceCredentialStore store;
    const ProviderCtx ctx{tdb.db(), events, &store};
    auto made = provider_create(ctx, "n", "openai", "https://x", "m", " sk-keyring-5678 ", true);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->key_hint, "••••••••5678");
    EXPECT_EQ(*credential_get(store, "provider-" + std::to_string(made->id)).value(), "sk-keyring-5678");
    ASSERT_TRUE(provider_delete(ctx, made->id));
    EXPECT_FALSE(credential_get(store, "provider-" + std::to_string(made->id)).value().has_value());
}

TEST(Keyring, WithoutBusProviderCreationLeavesNoRow) {
    test::TestDb tdb;
    test::RecordingEmitter events;
    SecretServiceCredentialStore store;
    const ProviderCtx ctx{tdb.db(), events, &store};
    auto made = provider_create(ctx, "n", "openai", "https://x", "m", "sk-1", true);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().rfind("凭据管理器访问失败: Couldn't access platform secure storage: ", 0), 0u) << made.error();
    auto list = provider_list(tdb.db(), &store);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(events.recorded().empty());
}

}  // namespace
}  // namespace fennimar
