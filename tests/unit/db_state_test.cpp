/*
 * Exercises the layers over a test database: the lock around the connection, transactions,
 * statements and the statement cache. Locking yields a guard that leads to the connection; an
 * exception that unwinds through the guard shuts the database to later callers, while returned
 * errors and exceptions caught inside do not. Further down, a transaction dropped without commit
 * is undone, and a cached statement comes back clean for its next user.
 */
#include "db/db.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "support/test_db.h"

namespace fennimar {
namespace {

TEST(Db, ExceptionEscapingAHolderPoisonsForGood) {
    test::TestDb t;
    {
        auto g = t.db().lock();
        ASSERT_TRUE(g);
        EXPECT_TRUE((*g)->execute("INSERT INTO app_config (key, value) VALUES ('a', '1')"));
    }
    // An error value returned while holding the lock does not poison.
    {
        auto g = t.db().lock();
        ASSERT_TRUE(g);
        EXPECT_FALSE((*g)->execute("INSERT INTO nowhere VALUES (1)"));
    }
    EXPECT_FALSE(t.db().poisoned());
    try {
        // This guard is destroyed by stack unwinding, unlike those above, which end at a normal
        // scope exit; that difference is what poisons.
        auto g = t.db().lock();
        throw std::runtime_error("fault in a holder");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(t.db().poisoned());
    EXPECT_FALSE(t.db().lock());
    bool other_thread_refused = false;
    // The thread is joined before the flag is read, so a plain bool is enough.
    std::thread([&] { other_thread_refused = !t.db().lock(); }).join();
    EXPECT_TRUE(other_thread_refused);
}

TEST(Db, AnExceptionCaughtInsideTheHolderDoesNotPoison) {
    test::TestDb t;
    {
        auto g = t.db().lock();
        // The exception is caught while the guard is still alive, so the guard later ends at a
        // normal scope exit.
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_TRUE(t.db().lock());
}

TEST(Db, CloseEndsEveryLaterLock) {
    test::TestDb t;
    t.db().close();
    EXPECT_FALSE(t.db().lock());
}

TEST(Transaction, DroppedUncommittedRollsBack) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    {
        auto tx = Transaction::begin(c);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(c.execute("INSERT INTO app_config (key, value) VALUES (?1, ?2)", "k", "v"));
        EXPECT_TRUE(c.in_transaction());
    }
    EXPECT_FALSE(c.in_transaction());
    {
        auto tx = Transaction::begin(c);
        ASSERT_TRUE(c.execute("INSERT INTO app_config (key, value) VALUES (?1, ?2)", "k", "w"));
        ASSERT_TRUE(tx->commit());
    }
    auto st = c.prepare("SELECT value FROM app_config WHERE key = ?1").value();
    ASSERT_TRUE(st.bind(1, "k"));
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.column_text(0).value(), "w");
}

TEST(Statement, BindsByNumberAndChecksColumnTypes) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    // bind_all fills parameters 1 to 5 in turn, but the query selects number 2 first: column 0
    // holds the text and column 1 the 7. Parameters count from 1, columns from 0.
    auto st = c.prepare("SELECT ?2, ?1, ?3, ?4, ?5").value();
    std::optional<std::string> none;
    ASSERT_TRUE(st.bind_all(std::int64_t{7}, std::string("二"), none, true, 2.5));
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.column_text(0).value(), "二");
    EXPECT_EQ(st.column_i64(1).value(), 7);
    EXPECT_EQ(st.column_opt_text(2).value(), std::nullopt);
    EXPECT_TRUE(st.column_bool(3).value());
    EXPECT_EQ(st.column_f64(4).value(), 2.5);

    // SQLite would convert the text to an integer by itself; the wrapper has to report the
    // mismatch instead.
    auto wrong = st.column_i64(0);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text.rfind("Invalid column type Text at index: 0", 0), 0u);
    EXPECT_FALSE(st.column_text(2)) << "NULL is not a required text";
    EXPECT_FALSE(st.step().value());

    EXPECT_FALSE(c.prepare("SELECT 1; SELECT 2")) << "a second statement would never run";
    auto syntax = c.prepare("SELEC 1");
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().kind, DbErrorKind::Sqlite);
}

TEST(Statement, CachedStatementsComeBackResetAndUnbound) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    // With ?1 bound to 1 the rows are 1 and 2. Unbound it is NULL, which SQLite sorts first, so
    // the first row tells whether an old binding survived.
    const char* sql = "SELECT value FROM (SELECT ?1 AS value UNION ALL SELECT 2) ORDER BY 1";
    sqlite3_stmt* first = nullptr;
    {
        auto st = c.prepare_cached(sql).value();
        // Kept only to compare identity later; the statement itself goes back to the cache at the
        // end of this scope.
        first = st.raw();
        ASSERT_TRUE(st.bind(1, std::int64_t{1}));
        ASSERT_TRUE(st.step().value());  // left with a row still to read
        EXPECT_EQ(st.column_i64(0).value(), 1);
    }
    {
        auto again = c.prepare_cached(sql).value();
        EXPECT_EQ(again.raw(), first) << "parked and handed out again";
        ASSERT_TRUE(again.step().value()) << "starts from the first row";
        EXPECT_EQ(again.column_opt_i64(0).value(), std::nullopt) << "bindings were cleared";
        // The same text while this one is out: a statement of its own.
        auto other = c.prepare_cached(sql).value();
        EXPECT_NE(other.raw(), first);
    }

    // A statement still out when its connection closes is finalized when dropped.
    auto late = c.prepare_cached(sql).value();
    c.close();
    EXPECT_FALSE(c.prepare_cached(sql));
}

}  // namespace
}  // namespace fennimar
