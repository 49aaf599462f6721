/*
 * Plays a scripted HTTP reply over plain sockets and measures how much memory the process holds
 * meanwhile. One thread accepts a connection, reads the whole request, records it, writes the
 * reply and closes before taking the next. Waits for a socket poll in short slices, so that they
 * notice the stop flag. Counters are atomic and the recorded requests are under a mutex, so a test
 * can read them while the server runs.
 */
#include "support/hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// g++ names a sanitized build by macro, clang 14 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FM_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FM_SANITIZED_HEAP 1
#endif
#endif

#if defined(FM_SANITIZED_HEAP)
// The sanitizer runtime's count of heap bytes in use (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace fennimar::test {
namespace {

// Waits for `fd` to be ready for `events`, giving up when `stopping` is set.
bool wait_ready(int fd, short events, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        pollfd p{fd, events, 0};
        // The 50 ms timeout bounds how long a set stop flag goes unseen on an idle socket.
        const int n = ::poll(&p, 1, 50);
        // An error without the wanted event means not ready. A hang-up alone counts as ready,
        // leaving the next recv or send to report the end.
        if (n > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0 || (p.revents & events) != 0;
        if (n < 0) return false;
    }
    return false;
}

}  // namespace

std::size_t held_bytes() {
#if defined(FM_SANITIZED_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads the first word of each line and skips the rest. The figure is in KiB: "VmRSS: 2048 kB"
    // gives 2097152. Without such a line the result is 0.
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        std::getline(status, key);
    }
    return 0;
#endif
}

// The base is sampled before the thread starts, so memory the process already held does not count
// as growth.
PeakResidentGrowth::PeakResidentGrowth() : base_(held_bytes()) {
    sampler_ = std::thread([this] {
        while (!done_.load()) {
            const std::size_t now = held_bytes();
            // The values are unsigned: without this test, a drop below the base would wrap to a
            // huge growth.
            const std::size_t growth = now > base_ ? now - base_ : 0;
            // Only this thread writes the peak, so a separate load and store lose no update.
            if (growth > peak_.load()) peak_.store(growth);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

PeakResidentGrowth::~PeakResidentGrowth() {
    stop();
}

std::size_t PeakResidentGrowth::stop() {
    done_.store(true);
    // The joinable test lets the destructor call this again after a test already has.
    if (sampler_.joinable()) sampler_.join();
    return peak_.load();
}

HostileServer::HostileServer(HostileReply reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads it back below.
    addr.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
        ::close(listener_);
        // The destructor does not run when the constructor throws, so the socket was closed by
        // hand.
        throw std::runtime_error("bind");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the port is known. The socket already listens, so a client may connect
    // before the first accept.
    thread_ = std::thread([this] { serve(); });
}

HostileServer::~HostileServer() {
    stopping_.store(true);
    // Joined before the listener closes, because serve() still polls that descriptor.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

std::string HostileServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::size_t HostileServer::requests() const {
    std::lock_guard lock(mu_);
    return received_.size();
}

std::uint64_t HostileServer::body_bytes() const {
    return body_bytes_.load();
}

std::vector<std::string> HostileServer::received() const {
    std::lock_guard lock(mu_);
    return received_;
}

void HostileServer::serve() {
    while (wait_ready(listener_, POLLIN, stopping_)) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        ::close(fd);
    }
}

void HostileServer::answer(int fd) {
    // The request: its head, then as many body bytes as Content-Length says.
    std::string request;
    char buf[16384];
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    for (;;) {
        // `head_end` is the offset of the body once the blank line is found. A 120-byte head with
        // a Content-Length of 30 is complete at 150 bytes; without that header `want` stays 0 and
        // the head is enough.
        if (head_end != std::string::npos && request.size() >= head_end + want) break;
        if (!wait_ready(fd, POLLIN, stopping_)) return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<std::size_t>(n));
        if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != std::string::npos) {
            head_end += 4;
            std::string lower = request.substr(0, head_end);
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            // The leading line break keeps the match at the start of a header line; 17 is the
            // length of the searched text, so the number is read from just after the colon.
            if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
                want = std::stoull(lower.substr(at + 17));
            }
        }
    }
    {
        // Recorded before any reply byte goes out, so a client that has seen a reply is already
        // counted by requests().
        std::lock_guard lock(mu_);
        received_.push_back(request);
    }

    // The start is sent whole even when it exceeds the limit: 10 bytes with a limit of 4 make a
    // total of 10 and no filler.
    const std::uint64_t total = std::max<std::uint64_t>(reply_.limit, reply_.start.size());
    std::string head = "HTTP/1.1 " + std::to_string(reply_.status) + " Hostile\r\nConnection: close\r\n" + reply_.headers;
    if (reply_.announce_length) head += "Content-Length: " + std::to_string(total) + "\r\n";
    head += "\r\n";

    // The head, the start, then the filler in blocks until `total` body bytes went out.
    auto send_all = [&](std::string_view data) {
        while (!data.empty()) {
            if (!wait_ready(fd, POLLOUT, stopping_)) return false;
            // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE
            // that would end the process. A send may take only part of the data, so the rest goes
            // round again.
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;  // the client hung up
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
    if (!send_all(head) || !send_all(reply_.start)) return;
    body_bytes_.fetch_add(reply_.start.size());
    std::string block;
    // An empty filler would never let the block grow, so the loop inside needs this test. Whole
    // copies keep the pattern unbroken from block to block.
    if (!reply_.filler.empty()) {
        while (block.size() < 256 * 1024) block += reply_.filler;
    }
    for (std::uint64_t sent = reply_.start.size(); !block.empty() && sent < total;) {
        // The last block is cut to fit: with an empty start and a total of 300000, a block of
        // 262144 bytes is followed by 37856. Bytes are counted only after a whole block has gone
        // out.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total - sent));
        if (!send_all(std::string_view(block).substr(0, n))) return;
        sent += n;
        body_bytes_.fetch_add(n);
    }
}

}  // namespace fennimar::test
