// Start-up and memory of the desktop program against a bare WebKitGTK window that loads one
// static page, in the same run: the time from exec until the main page has painted (the
// paint probe's line), and the memory of the program with all its child processes (the web
// and network processes) once all four windows have loaded. The program starts on a data folder
// with goals, notes and to-dos and the pin window left visible: every service of the set-up
// step runs, the pin window included. Needs an X display and a session bus: run
// bench/run-startup.
//
// Two yardsticks: the bare window with a few lines of text, and the bare window serving the main
// page statically from ui/ (what the page alone costs, without the program behind it).
//
// Counters: rss_MiB sums the resident set of every process of the tree (shared pages counted
// in each); pss_MiB shares them out, which is what the tree really costs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/db_text.h"
#include "db/goal_repo.h"
#include "db/open.h"
#include "db/progress_repo.h"
#include "db/settings.h"
#include "db/time_text.h"
#include "db/todo_repo.h"
#include "pin/settings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;
    double rss_mib = 0;
    double pss_mib = 0;
};

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) out.push_back(pid);
    }
    return out;
}

std::vector<pid_t> tree(pid_t root) {
    std::vector<pid_t> all{root};
    for (size_t i = 0; i < all.size(); ++i)
        for (pid_t c : children_of(all[i])) all.push_back(c);
    return all;
}

// kB of one field summed over the tree.
double tree_kib(pid_t root, const char* file, const char* field) {
    double total = 0;
    for (pid_t pid : tree(root)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
        std::string key;
        double value = 0;
        std::string unit;
        while (in >> key) {
            if (key == field) {
                in >> value;
                total += value;
                break;
            }
            std::getline(in, unit);
        }
    }
    return total;
}

void stop_tree(pid_t root) {
    auto pids = tree(root);
    for (pid_t p : pids) kill(p, SIGKILL);
    waitpid(root, nullptr, 0);
    for (pid_t p : pids) {
        for (int i = 0; i < 100 && kill(p, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A data folder as a user's after some weeks: goals with notes and to-dos, two of them pinned
// and the pin window left visible, so that start-up shows it and every service starts.
fennimar::Result<void> seed_data_folder(const fs::path& appdata) {
    using namespace fennimar;
    auto conn = FM_TRY(db_text(db_open(appdata / "Fennimar" / "fennimar.db")));
    const Instant now = time_now();
    std::vector<std::int64_t> pinned;
    for (int g = 1; g <= 8; ++g) {
        auto goal = FM_TRY(db_text(goal_repo_insert(conn, NewGoal{"目标 " + std::to_string(g), "每周推进一点"}, now)));
        if (g <= 2) pinned.push_back(goal.id);
        for (int e = 1; e <= 12; ++e)
            FM_TRY(db_text(progress_repo_insert(
                conn, NewProgressEntry{goal.id, "第 " + std::to_string(e) + " 周的进展记录", {}, now - std::chrono::days(7 * e)},
                now)));
        for (int t = 1; t <= 4; ++t)
            FM_TRY(db_text(todo_repo_insert(conn, goal.id, "待办 " + std::to_string(t), now)));
    }
    FM_TRY_VOID(db_text(pin_goals_set(conn, pinned)));
    FM_TRY_VOID(db_text(config_write(conn, config_key::kPinVisible, "1")));
    return {};
}

// Starts the program, waits for its "painted" line, lets every window load, measures, ends it.
bool run_once(const char* binary, const char* page, const fs::path& scratch, Sample& out,
              std::string& error) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back("FENNIMAR_REPORT_PAINT=1");
    env_text.push_back("NO_AT_BRIDGE=1");
    env_text.push_back("LOCALAPPDATA=" + (scratch / "appdata").string());
    env_text.push_back("XDG_RUNTIME_DIR=" + (scratch / "run").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
    env_text.push_back("XDG_CACHE_HOME=" + (scratch / "cache").string());
    env_text.push_back("XDG_DATA_HOME=" + (scratch / "data").string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return error = "pipe", false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(binary), const_cast<char*>(page), nullptr};

    auto start = Clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, binary, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return error = std::string("cannot start ") + binary, false;
    }

    std::string seen;
    bool painted = false;
    while (!painted && Clock::now() - start < std::chrono::seconds(60)) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buf[256];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        painted = seen.find("painted\n") != std::string::npos;
    }
    auto painted_at = Clock::now();
    close(fds[0]);
    if (!painted) {
        stop_tree(pid);
        return error = std::string(binary) + " never reported its first paint", false;
    }
    // The hidden windows load their pages too; memory is taken once that has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    out.seconds = std::chrono::duration<double>(painted_at - start).count();
    out.rss_mib = tree_kib(pid, "status", "VmRSS:") / 1024.0;
    out.pss_mib = tree_kib(pid, "smaps_rollup", "Pss:") / 1024.0;
    stop_tree(pid);
    return true;
}

std::map<std::string, Sample> g_means;

void startup(benchmark::State& state, const char* binary, const char* page, const char* name) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (run bench/run-startup)");
        return;
    }
    fs::path scratch = fs::temp_directory_path() / ("fm-startup-" + std::to_string(getpid()));
    fs::create_directories(scratch / "run");
    fs::permissions(scratch / "run", fs::perms::owner_all);
    if (std::string_view(name) == "fennimar") {
        if (auto seeded = seed_data_folder(scratch / "appdata"); !seeded) {
            state.SkipWithError(("cannot seed the data folder: " + seeded.error()).c_str());
            return;
        }
    }
    Sample sum;
    int n = 0;
    for (auto _ : state) {
        Sample s;
        std::string error;
        if (!run_once(binary, page, scratch, s, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(s.seconds);
        sum.seconds += s.seconds;
        sum.rss_mib += s.rss_mib;
        sum.pss_mib += s.pss_mib;
        ++n;
    }
    fs::remove_all(scratch);
    if (n == 0) return;
    Sample mean{sum.seconds / n, sum.rss_mib / n, sum.pss_mib / n};
    g_means[name] = mean;
    state.counters["rss_MiB"] = mean.rss_mib;
    state.counters["pss_MiB"] = mean.pss_mib;
}

BENCHMARK_CAPTURE(startup, bare_webview, BARE_WEBVIEW_BIN, nullptr, "bare")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(startup, bare_webview_main_page, BARE_WEBVIEW_BIN, MAIN_PAGE_DIR, "bare+page")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(startup, fennimar, FENNIMAR_BIN, nullptr, "fennimar")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_means.contains("fennimar")) return 0;
    const Sample& f = g_means["fennimar"];
    for (const char* base : {"bare", "bare+page"}) {
        if (!g_means.contains(base)) continue;
        const Sample& b = g_means[base];
        std::printf(
            "fennimar / %-9s: start-up %.2fx (target 1.1x), rss %.2fx, pss %.2fx "
            "(target 1.2x)\n",
            base, f.seconds / b.seconds, f.rss_mib / b.rss_mib, f.pss_mib / b.pss_mib);
    }
}
