/*
 * Parks each connection on one polling thread until the blank line ending its HTTP head has
 * arrived, then has a pool thread answer one request and close it. A socket goes from
 * process_and_close_socket through add() and incoming_ to run()'s own list, then through the ready
 * callback to serve(); whoever holds it last closes it. mu_ guards incoming_ and stopping_, and
 * the eventfd interrupts the poll after either changes. Since the watch has already consumed the
 * head, HeadFirstStream replays those bytes before reading the socket.
 */
#include "platform/headless/head_watch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace fennimar {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for `events`, at most `timeout`; EINTR does not end the wait
// early by a signal's chance.
bool wait_ready(int sock, short events, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd p{sock, events, 0};
        // Clamped because poll takes a negative timeout as "wait for ever"; a deadline already
        // past becomes one check without waiting.
        const int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        // An error or hang-up also counts as ready; the recv or send that follows reports it.
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    // On failure ip and port keep the caller's values.
    if (r != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// A connection's stream for the server: the bytes the watch read first, then the socket, each
// wait bounded by the server's read and write time-outs.
class HeadFirstStream final : public httplib::Stream {
  public:
    HeadFirstStream(int sock, const std::string& head, std::chrono::milliseconds read_timeout,
                    std::chrono::milliseconds write_timeout)
        : sock_(sock), head_(head), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

    bool is_readable() const override {
        return at_ < head_.size() || wait_ready(sock_, POLLIN, read_timeout_);
    }
    bool is_writable() const override {
        return wait_ready(sock_, POLLOUT, write_timeout_) && alive();
    }
    ssize_t read(char* ptr, size_t size) override {
        // Head bytes and socket bytes are never mixed in one read: with 300 bytes left and room
        // for 4096 the caller gets 300, and its next read goes to the socket.
        if (at_ < head_.size()) {
            const std::size_t n = std::min(size, head_.size() - at_);
            std::memcpy(ptr, head_.data() + at_, n);
            at_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!wait_ready(sock_, POLLIN, read_timeout_)) return -1;
        ssize_t n;
        do n = ::recv(sock_, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!wait_ready(sock_, POLLOUT, write_timeout_)) return -1;
        ssize_t n;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the process.
        do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    // A peer that has closed its side reads as end of stream without waiting.
    bool alive() const {
        pollfd p{sock_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return true;
        char c;
        // MSG_PEEK leaves the byte in place for the next read().
        return ::recv(sock_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    int sock_;
    // Only a reference: the string must outlive the stream, as it does in the pool task that calls
    // serve().
    const std::string& head_;
    std::size_t at_ = 0;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds write_timeout_;
};

void close_socket(int sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

}  // namespace

HeadWatch::HeadWatch(std::chrono::milliseconds deadline, Ready ready)
    : deadline_(deadline), ready_(std::move(ready)), wake_fd_(::eventfd(0, EFD_CLOEXEC)) {
    // Started in the body, once every member run() uses has been initialised.
    thread_ = std::thread([this] { run(); });
}

HeadWatch::~HeadWatch() {
    // Joins the thread first, so the eventfd is not closed while run() still polls it.
    stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void HeadWatch::add(int sock) {
    {
        std::lock_guard lock(mu_);
        if (!stopping_) {
            incoming_.push_back(sock);
            // Marks the socket as handed over; one still set after the lock came too late and is
            // closed here.
            sock = -1;
        }
    }
    if (sock >= 0) close_socket(sock);
    wake();
}

void HeadWatch::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake();
    // The joinable check lets the destructor call stop() again after stop_serving().
    if (thread_.joinable()) thread_.join();
}

void HeadWatch::wake() {
    const std::uint64_t one = 1;
    // The eventfd keeps its count until read, so a wake sent before poll begins is not lost.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof(one));
}

void HeadWatch::run() {
    struct Waiting {
        int sock;
        std::string bytes;
        Clock::time_point until;
    };
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(mu_);
            // The deadline covers the whole head and is not renewed by arriving bytes: at 10 s, a
            // client sending one byte a second is still cut off.
            for (int sock : incoming_) waiting.push_back({sock, {}, Clock::now() + deadline_});
            incoming_.clear();
            // Checked after the move into waiting, so sockets queued before the stop are closed
            // below the loop.
            if (stopping_) break;
        }
        const auto now = Clock::now();
        std::erase_if(waiting, [&](const Waiting& w) {
            if (w.until > now) return false;
            close_socket(w.sock);
            return true;
        });
        int timeout = -1;
        for (const Waiting& w : waiting) {
            // Rounded up: 0.4 ms left becomes 1, where truncation to 0 would make poll spin until
            // the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(w.until - now).count();
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
        }
        // Slot 0 is the eventfd, so waiting[i] matches fds[i + 1].
        fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
        for (const Waiting& w : waiting) fds.push_back(pollfd{w.sock, POLLIN, 0});
        // After EINTR the revents are still the zeros set above, so the pass falls through without
        // touching a socket.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) continue;
        if (fds[0].revents != 0) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof(count));
        }
        std::vector<bool> done(waiting.size(), false);
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (fds[i + 1].revents == 0) continue;
            Waiting& w = waiting[i];
            char buf[4096];
            const ssize_t n = ::recv(w.sock, buf, sizeof(buf), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) {
                close_socket(w.sock);
                done[i] = true;
                continue;
            }
            // The four-byte terminator may straddle two reads, so the search backs up three bytes:
            // with 100 bytes ending in "\r\n\r", a following "\n" is found by searching from 97.
            const std::size_t from = w.bytes.size() < 3 ? 0 : w.bytes.size() - 3;
            w.bytes.append(buf, static_cast<std::size_t>(n));
            if (std::string_view(w.bytes).find("\r\n\r\n", from) != std::string_view::npos) {
                // The socket now belongs to the callback; done only drops it from the list,
                // without closing it.
                ready_(w.sock, std::move(w.bytes));
                done[i] = true;
            } else if (w.bytes.size() > kHeadMax) {
                close_socket(w.sock);
                done[i] = true;
            }
        }
        std::size_t i = 0;
        std::erase_if(waiting, [&](const Waiting&) { return done[i++]; });
    }
    for (const Waiting& w : waiting) close_socket(w.sock);
    std::lock_guard lock(mu_);
    for (int sock : incoming_) close_socket(sock);
    incoming_.clear();
}

HeadFirstServer::HeadFirstServer(std::size_t threads, std::chrono::milliseconds deadline)
    : pool_(threads, std::chrono::milliseconds(300)),
      watch_(deadline, [this](int sock, std::string head) {
          pool_.enqueue([this, sock, head = std::move(head)] { serve(sock, head); });
      }) {
    // Handing a connection to the watch takes no time: two threads are plenty.
    new_task_queue = [] { return new ServerPool(2, std::chrono::milliseconds(300)); };
}

void HeadFirstServer::stop_serving() {
    // The watch ends first, so it can enqueue nothing once the pool shuts down.
    watch_.stop();
    pool_.shutdown();
}

// Returns with the socket still open; the watch or serve() closes it later.
bool HeadFirstServer::process_and_close_socket(int sock) {
    watch_.add(sock);
    return true;
}

void HeadFirstServer::serve(int sock, const std::string& head) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    HeadFirstStream stream(
        sock, head,
        std::chrono::duration_cast<milliseconds>(seconds(read_timeout_sec_)) +
            std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(read_timeout_usec_)),
        std::chrono::duration_cast<milliseconds>(seconds(write_timeout_sec_)) +
            std::chrono::duration_cast<milliseconds>(
                std::chrono::microseconds(write_timeout_usec_)));
    bool closed = false;
    // The true asks for the connection to close after this answer, as no later request on it would
    // pass the watch.
    process_request(stream, true, closed, nullptr);
    close_socket(sock);
}

}  // namespace fennimar
