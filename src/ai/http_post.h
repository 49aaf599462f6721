#pragma once
// The HTTPS client of the model calls, over libcurl: one JSON POST per call, its answer handed
// over as it arrives (status and headers first, then the body piece by piece), so the plain
// chat call and the streamed report share it.
//
// What it holds to, whatever the caller passes:
// - only http and https URLs, also after a redirect (anything else fails before sending);
// - server certificates are always verified;
// - headers the caller adds are sent to the URL's own host only: a redirect to another host
//   (or port or scheme) loses them, so a bearer key never leaves for a third party;
// - a total time-out per request covers connecting, sending and reading the whole body;
// - a stop request ends the transfer at the next progress callback.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace fennimar {

// One client: its own connection pool, shared by its copies, and a total time-out per request.
class HttpClient {
  public:
    // Fails with libcurl's description when it cannot be set up.
    static Result<HttpClient, std::string> create(std::chrono::milliseconds total_timeout);

    // The same pool with another total time-out (the streamed report waits longer).
    HttpClient with_timeout(std::chrono::milliseconds total_timeout) const;
    std::chrono::milliseconds timeout() const { return timeout_; }

    struct Pool;
    Pool* pool() const { return pool_.get(); }

  private:
    std::shared_ptr<Pool> pool_;
    std::chrono::milliseconds timeout_{0};
};

enum class TransportFailure : std::uint8_t {
    Timeout,   // the total time-out ran out
    Send,      // no answer could be obtained (resolution, connection, TLS, early close)
    Body,      // the answer's body broke off
    Builder,   // the URL cannot be used
    Redirect,  // a redirect could not be followed
    Aborted,   // a stop was requested
};

struct TransportError {
    TransportFailure kind = TransportFailure::Send;
    // The failure's kind and, when a URL is known, " for url ({url})", e.g.
    // "error sending request for url (http://127.0.0.1:9/chat/completions)".
    std::string description;
};

struct HttpHead {
    std::uint16_t status = 0;
    // The final answer's headers in arrival order; names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (case-insensitive), raw bytes of its value.
    const std::string* header(std::string_view name) const;
};

struct HttpPost {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
};

// Receives one answer. `on_head` runs once, before the first body piece (also for an empty
// body); `on_body` runs for every piece and may answer false to stop reading (the call then
// succeeds with what was read).
struct HttpSink {
    std::function<void(const HttpHead&)> on_head;
    std::function<bool(std::string_view)> on_body;
};

// Sends one POST and reads its answer into `sink`.
Result<void, TransportError> http_post(const HttpClient& client, const HttpPost& request,
                                       HttpSink& sink, std::stop_token stop = {});

}  // namespace fennimar
