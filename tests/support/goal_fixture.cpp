/*
 * Inspects and disturbs the state that goal command tests run on. The query helpers hold the
 * database lock until they return and use their argument as SQL text, unescaped. poison() and
 * ScopedTz change conditions around the code under test.
 */
#include "support/goal_fixture.h"

#include <ctime>
#include <stdexcept>

#include <gtest/gtest.h>

namespace fennimar::test {

int CommandFixture::data_changed() const {
    int n = 0;
    for (const auto& e : events.recorded()) {
        if (e.target == "*" && e.event == "data-changed" && e.payload.is_null()) ++n;
    }
    return n;
}

std::int64_t CommandFixture::count(const std::string& from) {
    DbGuard g = tdb.lock();
    auto st = g.conn().prepare("SELECT COUNT(*) FROM " + from);
    EXPECT_TRUE(st.has_value());
    EXPECT_TRUE(st->step().value_or(false));
    return st->column_i64(0).value_or(-1);
}

std::string CommandFixture::text(const std::string& sql) {
    DbGuard g = tdb.lock();
    auto st = g.conn().prepare(sql);
    EXPECT_TRUE(st.has_value()) << sql;
    if (!st || !st->step().value_or(false)) return "";
    // The outer value_or covers a failed read, the inner one NULL.
    return st->column_opt_text(0).value_or(std::nullopt).value_or("");
}

void CommandFixture::exec(const std::string& sql) {
    DbGuard g = tdb.lock();
    auto r = g.conn().execute_batch(sql);
    ASSERT_TRUE(r.has_value()) << sql << ": " << db_error_display(r.error());
}

void poison(Db& db) {
    try {
        // Unwinding destroys the guard while the exception is in flight; the catch then keeps it
        // from the test.
        auto guard = db.lock();
        throw std::runtime_error("fault while holding the lock");
    } catch (const std::runtime_error&) {
    }
}

ScopedTz::ScopedTz(const std::string& rule) {
    env_.emplace("TZ", rule);
    tzset();
}

ScopedTz::~ScopedTz() {
    // Reset by hand, because members are destroyed only after this body, too late for tzset() to
    // see the restored value.
    env_.reset();
    tzset();
}

}  // namespace fennimar::test
