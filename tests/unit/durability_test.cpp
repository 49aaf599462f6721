// A writer killed with SIGKILL in the middle of its work loses nothing it was told was committed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include <gtest/gtest.h>

#include "db/open.h"
#include "support/temp_dir.h"

namespace fennimar {
namespace {

// Child: each transaction writes a goal and a 4 KB note (enough for WAL checkpoints to happen
// during the run), then reports the goal id through the pipe once COMMIT has returned.
[[noreturn]] void write_until_killed(const std::filesystem::path& path, int out) {
    auto conn = db_open(path);
    if (!conn) _exit(2);
    const std::string note(4096, 'n');
    for (std::int64_t id = 1;; ++id) {
        auto tx = Transaction::begin(*conn);
        if (!tx) _exit(3);
        if (!conn->execute("INSERT INTO goal (id, title, last_activity_at, created_at, updated_at, "
                           "sync_id) VALUES (?1, 'g', 'x', 'x', 'x', ?1)",
                           id) ||
            !conn->execute("INSERT INTO progress_entry (goal_id, raw_text, created_at, updated_at)"
                           " VALUES (?1, ?2, 'x', 'x')",
                           id, note) ||
            !tx->commit()) {
            _exit(4);
        }
        if (write(out, &id, sizeof id) != sizeof id) _exit(5);
    }
}

TEST(Durability, EveryCommitThatReturnedSurvivesSigkill) {
    test::TempDir t;
    auto path = t / "fennimar.db";
    ASSERT_TRUE(db_open(path));  // the schema exists before the race begins

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        write_until_killed(path, fds[1]);
    }
    close(fds[1]);

    std::set<std::int64_t> reported;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reported.size() < 2000 && std::chrono::steady_clock::now() < deadline) {
        std::int64_t id;
        ssize_t n = read(fds[0], &id, sizeof id);
        if (n != sizeof id) break;
        reported.insert(id);
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
    // Commits reported before the kill but not yet read.
    for (std::int64_t id; read(fds[0], &id, sizeof id) == sizeof id;) reported.insert(id);
    close(fds[0]);
    ASSERT_GE(reported.size(), 100u);

    auto conn = db_open(path);
    ASSERT_TRUE(conn) << db_error_debug(conn.error());
    std::set<std::int64_t> stored;
    auto goals = conn->prepare("SELECT id FROM goal").value();
    while (goals.step().value()) stored.insert(goals.column_i64(0).value());
    for (auto id : reported) ASSERT_TRUE(stored.count(id)) << "committed goal " << id << " lost";
    EXPECT_LE(stored.size(), reported.size() + 1) << "at most the one commit in flight";

    auto pairs = conn->prepare(
                         "SELECT count(*) FROM goal g WHERE NOT EXISTS "
                         "(SELECT 1 FROM progress_entry p WHERE p.goal_id = g.id)")
                     .value();
    ASSERT_TRUE(pairs.step().value());
    EXPECT_EQ(pairs.column_i64(0).value(), 0) << "no transaction is half there";

    auto check = conn->prepare("PRAGMA integrity_check").value();
    ASSERT_TRUE(check.step().value());
    EXPECT_EQ(check.column_text(0).value(), "ok");
}

}  // namespace
}  // namespace fennimar
