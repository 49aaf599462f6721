#pragma once
// Who may use the test host: requests for its own host name, without a foreign Origin, that
// carry its token. A route checks the token before any of the body is read, and no body beyond
// kMaxBody is read: a caller without the token cannot make the host hold what it sends.

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>

#include "platform/page_bridge.h"

namespace fennimar {

// A page's call is the largest body any route takes.
inline constexpr std::size_t kMaxBody = kMaxMessageBytes;

class LoopbackGate {
  public:
    LoopbackGate();  // with a fresh random token

    const std::string& token() const { return token_; }
    const std::string& host() const { return host_; }
    // "127.0.0.1:<port>" once bound. Everything here is set before the server listens.
    void set_host(std::string host) { host_ = std::move(host); }

    bool authorized(const httplib::Request& req, const std::string& given) const;

    // Refuses a foreign Origin on every request, and reads no body for a route without one.
    void guard(httplib::Server& server);

    using Admit = std::function<bool(const httplib::Request&)>;
    using WithBody =
        std::function<void(const httplib::Request&, httplib::Response&, const std::string& body)>;
    // A POST route. admit sees the headers only; its refusal answers 403 with the body unread.
    // A body over kMaxBody is answered 413, with the page door's refusal for the page to read.
    void post(httplib::Server& server, const std::string& path, Admit admit, WithBody handler);

  private:
    std::string token_;
    std::string host_;
    std::set<std::string, std::less<>> post_paths_;
};

}  // namespace fennimar
