/*
 * Takes one store through a fixed sequence of writes, reads and deletions, using entry names built
 * from the prefix. Each stage deletes what it wrote before the next begins. A failed ASSERT
 * returns from the function at once, so the later stages do not run and the current entry may
 * remain.
 */
#include "support/credential_checks.h"

#include <gtest/gtest.h>

namespace fennimar::test {

void check_credential_rules(CredentialStore& store, const std::string& prefix) {
    const std::string name = prefix + "provider-3";

    auto missing = credential_get(store, name);
    // Two layers: the result says whether the lookup worked, the optional inside it whether an
    // entry exists. A missing entry is therefore a success holding nullopt.
    ASSERT_TRUE(missing) << missing.error().text;
    EXPECT_EQ(*missing, std::nullopt);
    EXPECT_TRUE(credential_delete(store, name)) << "deleting a missing entry succeeds";

    // Chinese, characters outside the Basic Multilingual Plane, quotes and a NUL inside.
    const std::string secret = std::string("密钥 sk-\"x\" 😀𝄞") + '\0' + "end";
    ASSERT_TRUE(credential_set(store, name, "first"));
    ASSERT_TRUE(credential_set(store, name, secret));
    auto back = credential_get(store, name);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, secret) << "the second secret replaced the first";

    ASSERT_TRUE(credential_delete(store, name));
    EXPECT_EQ(credential_get(store, name).value(), std::nullopt);

    // 1280 UTF-16 units fit: 640 characters outside the BMP take two units each.
    std::string emoji;
    for (int i = 0; i < 640; ++i) emoji += "😀";
    const std::string limit_name = prefix + "sync-access-token";
    ASSERT_TRUE(credential_set(store, limit_name, emoji));
    EXPECT_EQ(credential_get(store, limit_name).value(), emoji);
    // The 1280 units already take 2560 bytes, the figure in the message; one more letter makes
    // 1281 units, or 2562 bytes.
    auto over = credential_set(store, limit_name, emoji + "a");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text,
              "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(credential_get(store, limit_name).value(), emoji) << "nothing was written";
    ASSERT_TRUE(credential_delete(store, limit_name));

    // Entry names up to 513 UTF-16 units.
    std::string long_name = prefix + std::string(513 - prefix.size(), 'n');
    // The padding counts the prefix in bytes, so the name has exactly 513 units only for an ASCII
    // prefix, which must not be longer than 513. A prefix of 13 characters gets 500 letters.
    ASSERT_TRUE(credential_set(store, long_name, "v"));
    EXPECT_EQ(credential_get(store, long_name).value(), "v");
    ASSERT_TRUE(credential_delete(store, long_name));
    auto long_get = credential_get(store, long_name + "n");
    ASSERT_FALSE(long_get);
    EXPECT_EQ(long_get.error().text, "Attribute 'user' is longer than platform limit of 513 chars");

    // Bytes another program stored that are not UTF-8.
    const std::string raw_name = prefix + "sync-refresh-token";
    // Written through the store itself to get past credential_set. The bytes are FF, FE and the
    // letter x; the first two never occur in UTF-8.
    ASSERT_TRUE(store.write(raw_name, "\xff\xfex"));
    auto raw = credential_get(store, raw_name);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().text, "Data is not UTF-8 encoded");
    ASSERT_TRUE(credential_delete(store, raw_name));
}

}  // namespace fennimar::test
