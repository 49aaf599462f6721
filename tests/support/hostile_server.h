#pragma once
// A hostile HTTP server on 127.0.0.1 over a raw socket, for the client's limits: it answers
// every request with one scripted status and headers, then a body that may go on far past any
// honest size (a start, then a filler repeated until the client hangs up or `limit` bytes went
// out). Requests are served one at a time, each on a fresh connection.
//
//   fennimar::test::HostileServer server({.status = 500, .filler = "x", .limit = 1ull << 30});
//   ... client posts to server.url() + "/chat/completions" ...
//   server.requests()       // requests read so far
//   server.body_bytes()     // answer body bytes written so far, all requests together

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fennimar::test {

struct HostileReply {
    int status = 200;
    std::string headers;  // extra header lines, each ending in "\r\n"
    std::string start;    // the body's first bytes
    std::string filler;   // repeated after `start` until `limit` body bytes or the client goes
    std::uint64_t limit = 0;
    bool announce_length = false;  // a Content-Length of the whole body; else the close ends it
};

// Memory this process holds, in bytes: the heap in use under a sanitizer (the address
// sanitizer's quarantine keeps freed blocks resident, the thread sanitizer's shadow multiplies
// what is touched; neither says what the code holds), else the resident size as the kernel
// counts it (VmRSS).
std::size_t held_bytes();

// Samples held_bytes() on a thread of its own while it lives; the growth over the first
// sample, at its highest.
class PeakResidentGrowth {
  public:
    PeakResidentGrowth();
    ~PeakResidentGrowth();
    std::size_t stop();  // ends the sampling; the highest growth seen

  private:
    std::size_t base_;
    std::atomic<std::size_t> peak_{0};
    std::atomic<bool> done_{false};
    std::thread sampler_;
};

class HostileServer {
  public:
    explicit HostileServer(HostileReply reply);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:{port}"
    std::size_t requests() const;
    std::uint64_t body_bytes() const;
    // The raw head and body of every request read, in order.
    std::vector<std::string> received() const;

  private:
    void serve();
    void answer(int fd);

    HostileReply reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> body_bytes_{0};
    mutable std::mutex mu_;
    std::vector<std::string> received_;
    std::thread thread_;
};

}  // namespace fennimar::test
