/*
 * Keeps one running instance per name by means of a file lock, and lets a later launch pass its
 * working directory and arguments to it over a Unix socket. instance_claim tries the lock first:
 * the winner binds the socket and gets an InstanceListener, the others connect, send their message
 * and wait for a one-byte answer. After start, the listener's thread reads the messages and gives
 * each decoded one to the callback. The lock lasts as long as the listener, whose destructor ends
 * the thread before it closes the descriptors.
 */
#include "platform/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/process_args.h"

namespace fennimar {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The length is given because the text contains a NUL, at which a plain conversion from a C string
// would stop.
constexpr std::string_view kMagic{"FMI1\0", 5};
constexpr std::size_t kMaxMessage = 1 << 20;
constexpr auto kClaimPatience = std::chrono::seconds(5);
constexpr int kPeerTimeoutMs = 3000;

std::string errno_text(int err) {
    return std::strerror(err);
}

// Closes its descriptor on every early return; release gives it away and leaves -1, so the
// destructor then closes nothing.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release() { return std::exchange(fd, -1); }
};

Result<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    // An equal length is refused too, as the closing NUL needs a byte: Linux has 108 bytes here,
    // so 107 characters fit.
    if (s.size() >= sizeof addr.sun_path) return fail("单实例套接字路径过长: " + s);
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return addr;
}

// Our folder must be ours alone: nobody else may plant a socket or lock file in it.
Result<void> ensure_private_dir(const fs::path& dir) {
    // An existing entry is accepted for now; the checks below decide whether it can be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("创建单实例目录失败: " + errno_text(errno));
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test instead of leading elsewhere.
    if (::lstat(dir.c_str(), &st) != 0) return fail("单实例目录不可用: " + errno_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return fail("单实例目录不属于当前用户: " + dir.native());
    }
    // Mode 0755 leaves 055 and is tightened to 0700; mode 0700 leaves 0 and needs no change.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        return fail("单实例目录不可用: " + errno_text(errno));
    }
    return {};
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by
        // default end the process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // send may take only part of the data, so the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Waits for fd to become readable; false on time-out or error.
bool wait_readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        // A hang-up or socket error also counts as readable; the recv that follows tells them
        // apart.
        return r > 0;
    }
}

// Working directory "/tmp" with arguments "a" and "b" becomes the magic, then "/tmp", "a" and "b",
// each closed by a NUL. An empty directory still writes its NUL, so the first argument cannot slip
// into its place.
std::string encode(const Handover& h) {
    std::string out(kMagic);
    out += h.cwd;
    out += '\0';
    for (const auto& a : h.args) {
        out += a;
        out += '\0';
    }
    return out;
}

std::optional<Handover> decode(std::string_view msg) {
    if (!msg.starts_with(kMagic)) return std::nullopt;
    msg.remove_prefix(kMagic.size());
    std::vector<std::string> parts;
    while (!msg.empty()) {
        auto end = msg.find('\0');
        // A piece without its closing NUL means the text was cut off, so the whole message is
        // refused.
        if (end == std::string_view::npos) return std::nullopt;
        parts.emplace_back(msg.substr(0, end));
        msg.remove_prefix(end + 1);
    }
    if (parts.empty()) return std::nullopt;
    Handover h;
    h.cwd = std::move(parts.front());
    h.args.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    return h;
}

// Reads one whole message from a later launch; nullopt when it stalls, overflows or is garbled.
std::optional<Handover> read_message(int fd) {
    std::string msg;
    char buf[4096];
    for (;;) {
        if (!wait_readable(fd, kPeerTimeoutMs)) return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // The message carries no length: the sender's shutdown of its writing side marks the end.
        if (n == 0) break;
        msg.append(buf, static_cast<std::size_t>(n));
        // Checked after each append, so the buffer exceeds the limit by at most one 4096-byte
        // read.
        if (msg.size() > kMaxMessage) return std::nullopt;
    }
    return decode(msg);
}

// One attempt to hand over; false when nobody listens yet.
bool hand_over(const sockaddr_un& addr, const Handover& self) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0) return false;
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    if (!write_all(s.fd, encode(self))) return false;
    ::shutdown(s.fd, SHUT_WR);
    // The running instance answers one byte once it has the whole message.
    char ack = 0;
    if (!wait_readable(s.fd, kPeerTimeoutMs)) return false;
    // Only a received byte counts as success; a connection closed without an answer makes the
    // caller try again.
    return ::recv(s.fd, &ack, 1, 0) == 1;
}

}  // namespace

fs::path instance_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // A runtime folder that is named but missing (a session without one) is no better than none.
    if (runtime && *runtime && fs::path(runtime).is_absolute() && fs::is_directory(runtime, ec))
        return fs::path(runtime) / "fennimar";
    // The user id in the name keeps users apart in a temporary folder they share.
    return fs::temp_directory_path() / ("fennimar-" + std::to_string(::getuid()));
}

std::string instance_name(const std::string& data_key) {
    // FNV-1a: stable across builds, so every version of the program agrees on the name.
    std::uint64_t h = 1469598103934665603ull;
    // Read as unsigned, since a signed byte such as 0xE9 would be sign-extended and change the
    // upper bits of the hash as well.
    for (unsigned char c : data_key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen digits, padded with zeros, and the closing NUL.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("instance-") + hex;
}

Handover this_launch() {
    Handover h;
    h.args = process_args();
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    // When the folder cannot be read, cwd stays empty and the launch goes on.
    if (!ec) h.cwd = cwd.native();
    return h;
}

Result<InstanceClaim> instance_claim(const fs::path& dir, const std::string& name,
                                     const Handover& self) {
    FM_TRY_VOID(ensure_private_dir(dir));
    const fs::path lock_path = dir / (name + ".lock");
    const fs::path sock_path = dir / (name + ".sock");
    const sockaddr_un addr = FM_TRY(socket_address(sock_path));

    const auto deadline = Clock::now() + kClaimPatience;
    for (;;) {
        // Close-on-exec matters for the lock: a started program that inherited the descriptor
        // would keep it locked after this process ended.
        Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (lock.fd < 0) return fail("打开单实例锁文件失败: " + errno_text(errno));
        // The kernel drops this lock when its holder ends, even by a crash, so a leftover lock
        // file does no harm.
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
            // The lock is ours: whatever socket file is left belongs to an instance that ended.
            ::unlink(sock_path.c_str());
            Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (listener.fd < 0) return fail("创建单实例套接字失败: " + errno_text(errno));
            // bind refuses a path that already exists, which is why the old socket file had to go
            // first.
            if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
                ::listen(listener.fd, 8) != 0) {
                return fail("单实例套接字监听失败: " + errno_text(errno));
            }
            Fd stop(::eventfd(0, EFD_CLOEXEC));
            if (stop.fd < 0) return fail("创建单实例套接字失败: " + errno_text(errno));
            return InstanceClaim(std::make_unique<InstanceListener>(
                lock.release(), listener.release(), stop.release()));
        }
        if (errno != EWOULDBLOCK) return fail("单实例锁定失败: " + errno_text(errno));
        // Another instance holds the lock; it may still be starting up (no socket yet) or be
        // ending right now (the lock frees soon), so keep trying both ways for a while.
        if (hand_over(addr, self)) return InstanceClaim(HandedOver{});
        // Tested after an attempt, so there is at least one; an attempt waiting for its answer can
        // carry the total past the five seconds.
        if (Clock::now() >= deadline) {
            return fail(std::string("另一个实例正在运行,但没有响应"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

InstanceListener::InstanceListener(int lock_fd, int listen_fd, int stop_fd)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), stop_fd_(stop_fd) {}

// Raising the eventfd wakes a poll that has no time-out and would not notice the stop request
// alone. The thread is joined before the descriptors are closed, so it must not be the thread that
// destroys the listener. The lock goes last, when the socket is already closed.
InstanceListener::~InstanceListener() {
    if (thread_.joinable()) {
        thread_.request_stop();
        std::uint64_t one = 1;
        (void)!::write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    ::close(listen_fd_);
    ::close(stop_fd_);
    ::close(lock_fd_);
}

// The callback runs on the listener's thread, one handover at a time. Launches that connect before
// start wait in the socket's queue.
void InstanceListener::start(std::function<void(Handover)> on_handover) {
    thread_ = std::jthread([this, cb = std::move(on_handover)](std::stop_token st) mutable {
        serve(st, std::move(cb));
    });
}

void InstanceListener::serve(std::stop_token stop, std::function<void(Handover)> on_handover) {
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the socket, so a stop wins over a launch waiting at the same moment.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        Fd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.fd < 0) continue;
        std::optional<Handover> h = read_message(peer.fd);
        // No answer is sent for a message that could not be read, so the sender does not take it
        // as handed over.
        if (!h) continue;
        // Answered before the callback runs, so the other launch need not wait for the program's
        // own work.
        write_all(peer.fd, "1");
        ::close(peer.release());
        on_handover(std::move(*h));
    }
}

}  // namespace fennimar
