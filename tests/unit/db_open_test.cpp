/*
 * Runs db_open against real files in temporary folders and inspects the outcome through the
 * returned connection, a plain SQLite connection or the raw bytes. Fixture builders replay the
 * migrations up to a chosen version and set user_version by hand, so an open can be tried on old,
 * mislabelled and foreign files. The cases cover the update to version 5, refusal without touching
 * the file, waiting for locks, file permissions and the switch to WAL. The last part checks how
 * db_path picks its folder from environment variables, ending with a per-user folder under the
 * temporary directory.
 */
#include "db/open.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "support/test_db.h"
#include "app/data_folder.h"

namespace fennimar {
namespace {

using test::read_file_bytes;
using test::ScopedEnv;
using test::TempDir;
namespace fs = std::filesystem;

// A plain connection with SQLite's defaults, for building fixtures and looking at results.
Connection raw_open(const fs::path& p) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    return Connection(db);
}

// Collects the first column of the result into a set, so row order does not matter and duplicates
// collapse. A query that joins its rows with group_concat gives a set of one string, which does
// pin the order.
std::set<std::string> names(Connection& c, const std::string& sql) {
    std::set<std::string> out;
    auto st = c.prepare(sql).value();
    while (st.step().value()) out.insert(st.column_text(0).value());
    return out;
}

std::int64_t scalar(Connection& c, const std::string& sql) {
    auto st = c.prepare(sql).value();
    EXPECT_TRUE(st.step().value()) << sql;
    return st.column_i64(0).value();
}

std::string scalar_text(Connection& c, const std::string& sql) {
    auto st = c.prepare(sql).value();
    EXPECT_TRUE(st.step().value()) << sql;
    return st.column_text(0).value();
}

// A file at schema version 3 holding a goal with a sub-goal, two notes and two to-dos.
void make_version3(const fs::path& p, const std::string& extra_sql = "") {
    Connection c = raw_open(p);
    for (const auto& m : db_migrations()) {
        if (m.version <= 3) {
            // A failing ASSERT returns from this helper only: the test is marked as failed, but
            // the caller still goes on to its next line.
            ASSERT_TRUE(c.execute_batch(m.sql)) << m.version;
        }
    }
    // extra_sql runs after the rows and the version are in place, so a caller can put further
    // objects on top of a finished version 3 file.
    ASSERT_TRUE(c.execute_batch(
        "INSERT INTO goal (id, title, last_activity_at, created_at, updated_at) VALUES "
        "(1, '学英语', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');"
        "INSERT INTO goal (id, title, last_activity_at, created_at, updated_at, parent_id) VALUES "
        "(2, 'sub', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z', 1);"
        "INSERT INTO progress_entry (goal_id, raw_text, created_at, updated_at) VALUES "
        "(1, 'note a', '2024-01-02T00:00:00Z', '2024-01-02T00:00:00Z'),"
        "(2, 'note b', '2024-01-03T00:00:00Z', '2024-01-03T00:00:00Z');"
        "INSERT INTO todo (goal_id, text, created_at, updated_at) VALUES "
        "(1, 'todo a', '2024-01-02T00:00:00Z', '2024-01-02T00:00:00Z'),"
        "(2, 'todo b', '2024-01-02T00:00:00Z', '2024-01-02T00:00:00Z');"
        "PRAGMA user_version = 3;" +
        extra_sql));
}

TEST(DbOpen, NewFileGetsTheWholeSchemaInWalMode) {
    TempDir t;
    fs::path p = t / "a" / "b" / "Fennimar" / "fennimar.db";
    auto conn = db_open(p);
    ASSERT_TRUE(conn) << db_error_debug(conn.error());

    // The comparison is exact, so an extra table fails it as well. That includes sqlite_sequence,
    // which SQLite adds once a table uses AUTOINCREMENT.
    EXPECT_EQ(names(*conn, "SELECT name FROM sqlite_master WHERE type = 'table'"),
              (std::set<std::string>{"goal", "progress_entry", "provider_config", "app_config",
                                     "digest", "digest_item", "todo", "sync_orphan"}));
    // Indexes that SQLite makes by itself for UNIQUE and PRIMARY KEY constraints have no SQL text,
    // so the filter leaves only those created by name.
    EXPECT_EQ(
        names(*conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
        (std::set<std::string>{
            "idx_goal_status", "idx_goal_last_activity_at", "idx_goal_due_date",
            "idx_goal_status_paused_at", "idx_goal_parent", "idx_goal_sync_id", "idx_goal_dirty",
            "idx_progress_entry_goal_created", "idx_progress_entry_sync_id",
            "idx_progress_entry_dirty", "idx_digest_status", "idx_digest_generated_at",
            "idx_digest_item_digest", "idx_todo_goal", "idx_todo_sync_id", "idx_todo_dirty",
            "idx_sync_orphan_waits_for"}));
    EXPECT_EQ(scalar(*conn, "PRAGMA user_version"), 5);
    // WAL mode is stored in the file, while foreign_keys, synchronous and busy_timeout belong to a
    // connection and have to be read through the one db_open returned.
    EXPECT_EQ(scalar_text(*conn, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(*conn, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(scalar(*conn, "PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(scalar(*conn, "PRAGMA busy_timeout"), 5000);

    // Columns in their final order, additions after the originals.
    EXPECT_EQ(names(*conn, "SELECT group_concat(name, ',') FROM pragma_table_info('goal')"),
              std::set<std::string>{
                  "id,title,description,status,due_date,last_activity_at,paused_at,completed_at,"
                  "archived_at,created_at,updated_at,deleted_at,ai_summary,"
                  "ai_summary_generated_at,ai_summary_status,parent_id,sync_id,dirty"});

    struct stat st {};
    // The topmost of the created folders is checked, because the private mode must hold for the
    // intermediate ones too and not just for the folder next to the database.
    ASSERT_EQ(stat((t / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "created folders are private";
}

TEST(DbOpen, SecondOpenChangesNothing) {
    TempDir t;
    fs::path p = t / "fennimar.db";
    // The returned connection is a temporary that closes at the end of this statement. Closing the
    // last connection folds the WAL into the main file, so the bytes read next are complete.
    ASSERT_TRUE(db_open(p));
    std::string before = read_file_bytes(p);
    ASSERT_FALSE(before.empty());
    {
        // The inner scope closes this connection before the bytes are compared; a write still
        // sitting in the WAL would otherwise go unnoticed.
        auto again = db_open(p);
        ASSERT_TRUE(again);
        EXPECT_EQ(scalar(*again, "PRAGMA user_version"), 5);
    }
    EXPECT_EQ(read_file_bytes(p), before);
}

TEST(DbOpen, Version3WithRowsGetsDistinctSyncIds) {
    TempDir t;
    fs::path p = t / "fennimar.db";
    make_version3(p);
    auto conn = db_open(p);
    ASSERT_TRUE(conn) << db_error_debug(conn.error());
    EXPECT_EQ(scalar(*conn, "PRAGMA user_version"), 5);

    // One set serves all three tables, since ids must differ between tables as well as within one:
    // 2 goals, 2 notes and 2 to-dos have to give 6 distinct values.
    std::set<std::string> ids;
    int rows = 0;
    for (const char* table : {"goal", "progress_entry", "todo"}) {
        auto st = conn->prepare(std::string("SELECT sync_id, dirty FROM ") + table).value();
        while (st.step().value()) {
            ++rows;
            std::string id = st.column_text(0).value();
            EXPECT_TRUE(test::is_sync_id(id)) << id;
            EXPECT_EQ(st.column_i64(1).value(), 1);
            ids.insert(id);
        }
    }
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sync_orphan"), 0);
    EXPECT_EQ(scalar_text(*conn, "SELECT title FROM goal WHERE id = 1"), "学英语");
    EXPECT_EQ(scalar(*conn, "SELECT parent_id FROM goal WHERE id = 2"), 1);
}

TEST(DbOpen, MigrationFailingHalfWayKeepsTheOldVersionAndRows) {
    TempDir t;
    fs::path p = t / "fennimar.db";
    // The last statement of version 4 creates sync_orphan; a table of that name makes it fail
    // after the three tables already got their new columns.
    make_version3(p, "CREATE TABLE sync_orphan (x);");
    auto conn = db_open(p);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().kind, DbErrorKind::Migration);
    EXPECT_NE(conn.error().text.find("sync_orphan"), std::string::npos) << conn.error().text;
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(db_error_display(conn.error()).rfind("数据库迁移失败: ", 0), 0u);

    // db_open refuses this file, so a plain connection looks inside. The absent sync_id column
    // shows that the statements which had already succeeded were rolled back, which the old
    // user_version alone would not prove.
    Connection c = raw_open(p);
    EXPECT_EQ(scalar(c, "PRAGMA user_version"), 3);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM pragma_table_info('goal') WHERE name = 'sync_id'"),
              0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM goal") + scalar(c, "SELECT count(*) FROM todo") +
                  scalar(c, "SELECT count(*) FROM progress_entry"),
              6);
}

// A file in rollback-journal mode holding the tables of `tables_version`, labelled `label`.
void make_labelled(const fs::path& p, int tables_version, int label, const std::string& extra = "") {
    // Tables and label are set independently, so a file can claim a version it does not have: 4
    // and 3 give version 4 tables labelled as version 3.
    Connection c = raw_open(p);
    for (const auto& m : db_migrations()) {
        if (m.version <= tables_version) {
            ASSERT_TRUE(c.execute_batch(m.sql)) << m.version;
        }
    }
    ASSERT_TRUE(c.execute_batch(extra + "PRAGMA user_version = " + std::to_string(label) + ";"));
}

TEST(DbOpen, RefusedFilesStayByteForByte) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        DbErrorKind kind;
    } cases[] = {
        {"newer version",
         [](const fs::path& p) { make_labelled(p, 5, 6, "CREATE TABLE future (x);"); },
         DbErrorKind::Migration},
        {"negative version", [](const fs::path& p) { make_labelled(p, 4, -1); },
         DbErrorKind::Migration},
        {"version 3 over version-4 tables", [](const fs::path& p) { make_labelled(p, 4, 3); },
         DbErrorKind::Migration},
        {"update failing half-way",
         [](const fs::path& p) { make_version3(p, "CREATE TABLE sync_orphan (x);"); },
         DbErrorKind::Migration},
        {"no database", [](const fs::path& p) { std::ofstream(p) << std::string(4096, 'x'); },
         DbErrorKind::Sqlite},
        // Another program's file at version 0, with and without a table name of ours beside.
        {"foreign tables",
         [](const fs::path& p) {
             // user_version is not written here, so the version cannot tell this file from a new
             // one; the refusal has to rest on what the file contains.
             Connection c = raw_open(p);
             ASSERT_TRUE(c.execute_batch("CREATE TABLE photos (id INTEGER PRIMARY KEY, path TEXT);"
                                         "INSERT INTO photos (path) VALUES ('a.jpg');"));
         },
         DbErrorKind::Migration},
        {"foreign view beside a table named like ours",
         [](const fs::path& p) {
             // The only table carries a name of ours, so a check of table names alone would accept
             // this file.
             Connection c = raw_open(p);
             ASSERT_TRUE(c.execute_batch("CREATE TABLE app_config (key TEXT, value TEXT);"
                                         "CREATE VIEW settings AS SELECT * FROM app_config;"));
         },
         DbErrorKind::Migration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const fs::path p = t / "fennimar.db";
        c.make(p);
        // The fixture's own connection has closed by now, so the bytes are settled before db_open
        // sees the file.
        const std::string before = read_file_bytes(p);
        ASSERT_FALSE(before.empty());
        auto conn = db_open(p);
        ASSERT_FALSE(conn);
        EXPECT_EQ(conn.error().kind, c.kind) << db_error_debug(conn.error());
        // Start-up ends on this with the database message and status 101.
        EXPECT_EQ(db_error_display(conn.error()).rfind(
                      c.kind == DbErrorKind::Migration ? "数据库迁移失败: " : "数据库错误: ", 0),
                  0u);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole database files.
        EXPECT_TRUE(read_file_bytes(p) == before) << "the file was rewritten";
        // Side files would betray a switch to WAL or an unfinished transaction that the bytes of
        // the main file cannot show.
        for (const char* side : {"fennimar.db-wal", "fennimar.db-shm", "fennimar.db-journal"}) {
            EXPECT_FALSE(fs::exists(t / side)) << side;
        }
    }
}

// Records parked by an older version learn which goal they wait for: an entry its goal, a
// sub-goal its parent; a text that names none, or is no JSON, waits for the empty text.
TEST(DbOpen, ParkedRecordsOfVersion4NameTheGoalTheyWaitFor) {
    TempDir t;
    const fs::path p = t / "fennimar.db";
    // The rows separate the choices. The to-do 't' carries both fields and takes goal g1, while
    // the goal 's' also carries both and takes parent g2. In 'n' the goal is a number, not a text,
    // so it ends up empty like the broken 'b'. The escape in 'p' must come out as the letter é, so
    // the record has to be parsed as JSON and not just searched.
    make_labelled(p, 4, 4,
                  "INSERT INTO sync_orphan (sync_id, kind, record, created_at) VALUES "
                  "('t', 'todo', '{\"id\":\"t\",\"payload\":{\"goal\":\"g1\",\"parent\":\"x\"}}', ''),"
                  "('p', 'progress', '{\"id\":\"p\",\"payload\":{\"goal\":\"g\\u00e9\"}}', ''),"
                  "('s', 'goal', '{\"id\":\"s\",\"payload\":{\"goal\":\"x\",\"parent\":\"g2\"}}', ''),"
                  "('n', 'todo', '{\"id\":\"n\",\"payload\":{\"goal\":7}}', ''),"
                  "('b', 'todo', 'not json', '');");
    auto conn = db_open(p);
    ASSERT_TRUE(conn) << db_error_debug(conn.error());
    EXPECT_EQ(scalar_text(*conn, "SELECT group_concat(sync_id || '=' || waits_for, ' ') FROM "
                                 "(SELECT * FROM sync_orphan ORDER BY sync_id)"),
              "b= n= p=g\u00e9 s=g2 t=g1");
}

TEST(DbOpen, WaitsForALockAnotherConnectionHoldsAMoment) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"version 3 to update", [](const fs::path& p) { make_version3(p); }},
        {"version 4 in rollback mode", [](const fs::path& p) { make_labelled(p, 4, 4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const fs::path p = t / "fennimar.db";
        c.make(p);
        Connection other = raw_open(p);
        ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));  // not even reads get past it
        // The thread is declared after the connection it uses, so its destructor joins first. The
        // COMMIT therefore runs on a live connection even when an assertion leaves the loop early.
        std::jthread release([&] {
            // The lock held on purpose: the open must wait it out, not fail on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ASSERT_TRUE(other.execute("COMMIT"));
        });
        // The lock lasts about 500 ms, well inside the busy timeout of 5000 ms. The open succeeds
        // only if waiting is already in force at its first access to the file, because the
        // exclusive lock stops reads too.
        auto conn = db_open(p);
        ASSERT_TRUE(conn) << db_error_debug(conn.error());
        EXPECT_EQ(scalar(*conn, "PRAGMA user_version"), 5);
        EXPECT_EQ(scalar_text(*conn, "PRAGMA journal_mode"), "wal");
    }
}

TEST(DbOpen, OnlyTheOwnerMayReadTheFiles) {
    TempDir t;
    // A folder that already exists, open to everyone to look into.
    const fs::path folder = t / "Fennimar";
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    // The mask applies to the whole process and 022 would let new files be readable by others, so
    // a mode of 0600 has to come from db_open itself. The old mask goes back before an assertion
    // can leave the test.
    const mode_t old_mask = umask(022);
    auto conn = db_open(folder / "fennimar.db");
    umask(old_mask);
    ASSERT_TRUE(conn) << db_error_debug(conn.error());
    // The write makes sure that the -wal and -shm files exist. SQLite removes them when the last
    // connection closes, so conn has to stay open through the loop.
    ASSERT_TRUE(conn->execute("INSERT INTO app_config (key, value) VALUES ('k', 'v')"));
    for (const char* name : {"fennimar.db", "fennimar.db-wal", "fennimar.db-shm"}) {
        struct stat st {};
        ASSERT_EQ(stat((folder / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "an existing folder is used unchanged";
}

TEST(DbOpen, FileThatIsNotADatabase) {
    TempDir t;
    fs::path p = t / "fennimar.db";
    // SQLite takes an empty file for a new database, so the file needs content that does not begin
    // with a SQLite header.
    std::ofstream(p) << std::string(4096, 'x');
    auto conn = db_open(p);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().kind, DbErrorKind::Sqlite);
    EXPECT_EQ(db_error_display(conn.error()), "数据库错误: file is not a database");
    EXPECT_EQ(read_file_bytes(p), std::string(4096, 'x'));
}

TEST(DbOpen, FolderAndPathFailures) {
    TempDir t;
    std::ofstream(t / "plain") << "x";
    // A plain file stands where a folder is needed, so creating the path fails before SQLite is
    // involved and the error kind is Io.
    auto io = db_open(t / "plain" / "Fennimar" / "fennimar.db");
    ASSERT_FALSE(io);
    EXPECT_EQ(io.error().kind, DbErrorKind::Io);
    EXPECT_EQ(db_error_display(io.error()).rfind("IO 错误: ", 0), 0u);

    // The byte 0xff cannot occur in UTF-8, yet Linux allows it in file names, so the file system
    // itself would not refuse this path.
    auto bad = db_open(t / "bad\xff.db");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, DbErrorKind::Sqlite);
}

TEST(DbOpen, AnotherJournalModeIsSwitchedToWalForGood) {
    TempDir t;
    fs::path p = t / "fennimar.db";
    ASSERT_TRUE(db_open(p));
    {
        Connection c = raw_open(p);
        EXPECT_EQ(scalar_text(c, "PRAGMA journal_mode=DELETE"), "delete");
    }
    ASSERT_TRUE(db_open(p));
    // This connection sets nothing, so the answer "wal" can come only from the file itself.
    Connection c = raw_open(p);
    EXPECT_EQ(scalar_text(c, "PRAGMA journal_mode"), "wal");
}

TEST(DbOpen, ConstraintsHold) {
    TempDir t;
    auto conn = db_open(t / "fennimar.db");
    ASSERT_TRUE(conn);
    const char* goal =
        "INSERT INTO goal (title, status, last_activity_at, created_at, updated_at) "
        "VALUES ('g', ?1, 'x', 'x', 'x')";
    EXPECT_TRUE(conn->execute(goal, "active"));
    EXPECT_TRUE(conn->execute(goal, "active"));  // NULL sync ids never clash
    // The status check is case-sensitive: "active" passed twice above, "Active" must fail.
    auto check = conn->execute(goal, "Active");
    ASSERT_FALSE(check);
    EXPECT_NE(check.error().text.find("CHECK constraint failed"), std::string::npos);

    // This row gives the digest_item case below a valid digest_id of 1, which leaves goal 99 as
    // its only dangling reference.
    ASSERT_TRUE(conn->execute("INSERT INTO digest (generated_at, created_at) VALUES ('x', 'x')"));
    const char* orphans[] = {
        "INSERT INTO todo (goal_id, text, created_at, updated_at) VALUES (99, 't', 'x', 'x')",
        "INSERT INTO progress_entry (goal_id, raw_text, created_at, updated_at) "
        "VALUES (99, 't', 'x', 'x')",
        "INSERT INTO digest_item (digest_id, goal_id, reason, detail, created_at) "
        "VALUES (1, 99, 'overdue', 'd', 'x')",
    };
    for (const char* sql : orphans) {
        auto r = conn->execute(sql);
        ASSERT_FALSE(r) << sql;
        EXPECT_EQ(db_error_display(r.error()), "数据库错误: FOREIGN KEY constraint failed");
    }
    // Goal 1 exists from the inserts above, so the foreign key holds and the status "closed" is
    // what is left to refuse.
    auto todo = conn->execute(
        "INSERT INTO todo (goal_id, text, status, created_at, updated_at) "
        "VALUES (1, 't', 'closed', 'x', 'x')");
    EXPECT_FALSE(todo);
}

TEST(DbPath, FollowsTheDataFolderRules) {
    // The blocks step down through the choices: LOCALAPPDATA, then XDG_DATA_HOME with the first
    // unset, then .local/share under HOME with both unset.
    TempDir t;
    {
        ScopedEnv l("LOCALAPPDATA", (t / "appdata").string());
        EXPECT_EQ(db_path().value(), t / "appdata" / "Fennimar" / "fennimar.db");
    }
    ScopedEnv l("LOCALAPPDATA", std::nullopt);
    {
        ScopedEnv x("XDG_DATA_HOME", (t / "xdg" / "data").string());
        EXPECT_EQ(db_path().value(), t / "xdg" / "data" / "Fennimar" / "fennimar.db");
        struct stat st {};
        // db_path creates missing folders itself, before a database is opened, and the upper one
        // it had to make must be private as well.
        ASSERT_EQ(stat((t / "xdg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    ScopedEnv x("XDG_DATA_HOME", std::nullopt);
    {
        ScopedEnv h("HOME", (t / "home").string());
        const fs::path home_db = t / "home" / ".local" / "share" / "Fennimar" / "fennimar.db";
        EXPECT_EQ(db_path().value(), home_db);
        EXPECT_TRUE(fs::is_directory(t / "home" / ".local" / "share"));
        // An empty LOCALAPPDATA counts as unset, and a relative XDG_DATA_HOME is passed over,
        // since its meaning would change with the working directory. Both end at the HOME folder
        // again.
        ScopedEnv empty("LOCALAPPDATA", "");
        EXPECT_EQ(db_path().value(), home_db);
        ScopedEnv rel("XDG_DATA_HOME", "relative/dir");
        EXPECT_EQ(db_path().value(), home_db);
    }
}

// Neither folder can be made (a HOME under a plain file): the temporary folder, which every
// user shares, stands in through a folder of this user's own.
class TempDataFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // Members are constructed before SetUp, so the variables already point at these paths;
        // nothing reads them until a test calls db_path.
        std::ofstream(t / "file") << "x";
        fs::create_directory(t / "tmp");
        fs::create_directory(t / "elsewhere");
    }
    // Has to stay the first member: the ones below build their paths from it, and members are
    // constructed in the order of declaration.
    TempDir t;
    ScopedEnv no_local{"LOCALAPPDATA", std::nullopt};
    ScopedEnv no_xdg{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv home{"HOME", (t / "file" / "home").string()};
    ScopedEnv tmp{"TMPDIR", (t / "tmp").string()};
    // The effective user id keeps the folders of different users apart, for example
    // fennimar-data-1000 for id 1000. The tests plant their obstacles at exactly this path.
    const fs::path own = t / "tmp" / ("fennimar-data-" + std::to_string(::geteuid()));
};

TEST_F(TempDataFolder, IsMadePrivateAndHoldsTheDatabase) {
    const auto path = db_path();
    ASSERT_TRUE(path) << db_error_debug(path.error());
    EXPECT_EQ(*path, own / "Fennimar" / "fennimar.db");
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the directory test here, where
    // stat would let it pass.
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Ours, but opened to others by hand: closed again.
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    // The second call finds the folder in place and has to tighten its mode from 0755 back to 0700
    // while still returning the same path.
    EXPECT_EQ(db_path().value(), *path);
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(db_open(*path));
}

TEST_F(TempDataFolder, SomeoneElsesFolderOrALinkIsRefused) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        int code;
        std::string text;
    } cases[] = {
        {"link", [&] { fs::create_directory_symlink(t / "elsewhere", own); }, ELOOP,
         "数据目录是符号链接: " + own.string()},
        {"link to nowhere", [&] { fs::create_directory_symlink(t / "missing", own); }, ELOOP,
         "数据目录是符号链接: " + own.string()},
        // chown needs root, which the test run has.
        {"another user's folder",
         [&] {
             fs::create_directory(own);
             ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
         },
         EPERM, "数据目录不属于当前用户: " + own.string()},
        {"a file", [&] { std::ofstream(own) << "x"; }, EPERM,
         "数据目录不属于当前用户: " + own.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case planted. remove_all deletes a link itself and not its
        // target, so the folder "elsewhere" survives from case to case.
        fs::remove_all(own);
        c.plant();
        const auto path = db_path();
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().kind, DbErrorKind::Io);
        // ELOOP covers both kinds of link. EPERM covers a folder with another owner and also a
        // plain file, which shares the ownership text.
        EXPECT_EQ(path.error().code, c.code);
        EXPECT_EQ(path.error().text, c.text);
        // Refusing is not enough: nothing may have been written through the link, neither into an
        // existing target nor by creating a missing one.
        EXPECT_TRUE(fs::is_empty(t / "elsewhere"));
        EXPECT_FALSE(fs::exists(t / "missing"));
    }
}

}  // namespace
}  // namespace fennimar
