#pragma once
// The one HTTP client of the program, over libcurl: the model calls and the sync server share it.
// One request per call, its answer handed over as it arrives (status and headers first, then the
// body piece by piece), or gathered whole up to a cap.
//
// What it holds to, whatever the caller passes:
// - only http and https URLs, also after a redirect; no user name or password inside a URL;
// - server certificates are always verified;
// - header values holding a control character are refused before anything is sent;
// - the Authorization header goes to the URL's own scheme, host and port only: a redirect
//   elsewhere loses it, so a bearer token never leaves for a third party;
// - a total time-out covers connecting, sending and reading the whole body; an idle time-out
//   ends a transfer that stops moving;
// - every body has a cap the caller states: past it the call fails with the body error, so a
//   server that sends without end costs at most that much memory; a success that declares a
//   longer body fails so before any of it is read;
// - a stop request ends the transfer at once: the wait for the network wakes on it, and the call
//   ends as stopped, which is no failure of the network.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace fennimar {

// One connection pool, shared by every copy, with the time-outs of the requests sent through it.
class HttpClient {
  public:
    // libcurl's global set-up runs once for the process, on the first call.
    // Fails with libcurl's description when it cannot be set up.
    static Result<HttpClient, std::string> create(std::chrono::milliseconds total_timeout);

    // The same pool with another total time-out (the streamed report waits longer).
    HttpClient with_timeout(std::chrono::milliseconds total_timeout) const;
    // The same pool, ending a transfer that receives nothing for this long (zero: only the
    // total time-out applies).
    HttpClient with_idle_timeout(std::chrono::milliseconds idle_timeout) const;
    std::chrono::milliseconds timeout() const { return timeout_; }
    std::chrono::milliseconds idle_timeout() const { return idle_; }

    struct Pool;
    Pool* pool() const { return pool_.get(); }

  private:
    std::shared_ptr<Pool> pool_;
    std::chrono::milliseconds timeout_{0};
    std::chrono::milliseconds idle_{0};
};

struct HttpHead {
    std::uint16_t status = 0;
    // The final answer's headers in arrival order; names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (case-insensitive), raw bytes of its value.
    const std::string* header(std::string_view name) const;
    // The body length the answer declares, when it gives a plain decimal one.
    std::optional<std::uint64_t> content_length() const;
};

enum class TransportFailure : std::uint8_t {
    Timeout,         // the total or idle time-out ran out
    Send,            // no answer could be obtained (resolution, connection, TLS, early close)
    Body,            // the answer's body broke off or outgrew its cap
    InvalidRequest,  // the URL or a header cannot be used; nothing was sent
    Redirect,        // a redirect could not be followed
};

struct TransportError {
    TransportFailure kind = TransportFailure::Send;
    // The failure's kind and, when a URL is known, " for url ({url})", e.g.
    // "error sending request for url (http://127.0.0.1:9/chat/completions)".
    std::string description;
    // The head of the answer whose body failed, when it had arrived.
    std::optional<HttpHead> head;
    // A body error because the body outgrew the request's cap (not because it broke off).
    bool body_over_cap = false;
};

// The caller's stop request ended the call before its answer. Nothing failed: there is nothing
// to show and nothing to try again.
struct Stopped {};

// How a call ends without its answer.
using HttpFailure = std::variant<TransportError, Stopped>;

inline bool is_stopped(const HttpFailure& f) {
    return std::holds_alternative<Stopped>(f);
}

enum class HttpMethod : std::uint8_t { Get, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Post;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value
    std::optional<std::string> body;                           // sent with POST
    // Most bytes of answer body accepted; one more fails the call with the body error.
    std::size_t body_cap = 0;
};

// Receives one answer. `on_head` runs once, before the first body piece (also for an empty
// body); `on_body` runs for every piece and may answer false to stop reading (the call then
// succeeds with what was read).
struct HttpSink {
    std::function<void(const HttpHead&)> on_head;
    std::function<bool(std::string_view)> on_body;
};

// Sends one request and reads its answer into `sink`.
Result<void, HttpFailure> http_send(const HttpClient& client, const HttpRequest& request, HttpSink& sink,
                                       std::stop_token stop = {});

struct HttpAnswer {
    HttpHead head;
    std::string body;
};

// Sends one request and gathers its body whole. An answer outside 2xx keeps only the first
// `error_body_cap` bytes of its body (an error text needs no more) and is still an answer.
Result<HttpAnswer, HttpFailure> http_fetch(const HttpClient& client, const HttpRequest& request,
                                              std::size_t error_body_cap, std::stop_token stop = {});

// Whether a text may stand as a header value: no control character (tab aside) and no DEL.
bool header_value_allowed(std::string_view value);

// Whether a URL names a user or password before its host ("https://user:pass@host/"), read by
// the same parser that checks every URL before it is requested. A text that parser refuses is
// never requested (and its refusal never shows it), so it answers false here.
bool url_has_userinfo(std::string_view url);

// "502 Bad Gateway"; a number without a standard phrase is followed by "<unknown status code>".
std::string http_status_text(long status);

}  // namespace fennimar
