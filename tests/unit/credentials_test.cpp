/*
 * Checks the in-memory credential store against a shared set of rules, then checks that an error
 * injected into it comes out of the get, set and delete functions with its text intact. A separate
 * table drives the UTF-8 check, the UTF-16 length and both conversions over the same inputs, so
 * the helpers have to agree on what counts as valid.
 */
#include "runtime/credentials.h"

#include <gtest/gtest.h>

#include "common/utf8.h"
#include "platform/credentials_memory.h"
#include "support/credential_checks.h"

namespace fennimar {
namespace {

TEST(Credentials, InMemoryStoreKeepsTheRules) {
    MemoryCredentialStore store;
    test::check_credential_rules(store, "");
    // The shared checks have to remove whatever they add; one leftover entry would show here.
    EXPECT_EQ(store.size(), 0u);
}

TEST(Credentials, StoreFailuresPassTheirTextThrough) {
    MemoryCredentialStore store;
    store.fail_with(credential_error_unreachable("no session bus"));
    auto r = credential_get(store, "provider-1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Couldn't access platform secure storage: no session bus");
    store.fail_with(credential_error_platform("denied"));
    EXPECT_EQ(credential_set(store, "provider-1", "k").error().text,
              "Platform secure storage failure: denied");
    EXPECT_EQ(credential_delete(store, "provider-1").error().text,
              "Platform secure storage failure: denied");
}

TEST(Utf8, ValidityAndUtf16Lengths) {
    struct Case {
        std::string text;
        // Counted in UTF-16 units: the two Chinese characters take 6 bytes and 2 units, the single
        // emoji 4 bytes and 2 units. No value marks invalid UTF-8.
        std::optional<size_t> units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"中文", 2},
        {"😀", 2},
        {std::string("a\0b", 3), 3},
        {"\xff", std::nullopt},
        {"\xc0\xaf", std::nullopt},          // overlong '/'
        {"\xed\xa0\x80", std::nullopt},      // a surrogate
        {"\xf4\x90\x80\x80", std::nullopt},  // above U+10FFFF
        {"\xe4\xb8", std::nullopt},          // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
        EXPECT_EQ(utf8_valid(c.text), c.units.has_value()) << c.text;
        if (c.units) {
            // Invalid text has no UTF-16 form to dereference, so the round trip runs for valid
            // text only.
            EXPECT_EQ(utf16_to_utf8(*utf8_to_utf16(c.text)), c.text);
        }
    }
    // A lone high surrogate followed by an ordinary unit has no UTF-8 form, so the result is empty
    // instead of holding a replacement character.
    EXPECT_EQ(utf16_to_utf8(u"\xD800x"), std::nullopt);
}

}  // namespace
}  // namespace fennimar
