#include "platform/headless/gate.h"

#include <charconv>
#include <optional>
#include <random>
#include <string_view>

namespace fennimar {
namespace {

std::string random_token() {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token += kHex[rd() % 16];
    return token;
}

// The methods whose body the server would read before routing.
bool carries_body(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
           method == "PRI";
}

std::optional<std::size_t> declared_length(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return std::nullopt;
    std::string text = req.get_header_value("Content-Length");
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Unreadable or beyond size_t: as good as too long.
    if (ec != std::errc() || end != text.data() + text.size()) return SIZE_MAX;
    return n;
}

}  // namespace

LoopbackGate::LoopbackGate() : token_(random_token()) {}

bool LoopbackGate::authorized(const httplib::Request& req, const std::string& given) const {
    return !given.empty() && given == token_ && req.get_header_value("Host") == host_;
}

void LoopbackGate::guard(httplib::Server& server) {
    // Another site in the same browser must not reach the commands: pages of this host
    // send no foreign Origin, and every call carries the token.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        std::string origin = req.get_header_value("Origin");
        if (!origin.empty() && origin != "http://" + host_) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        // The server would read such a body whole before finding no route for it.
        if (carries_body(req.method) &&
            !(req.method == "POST" && post_paths_.contains(req.path))) {
            res.status = 404;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

void LoopbackGate::post(httplib::Server& server, const std::string& path, Admit admit,
                        WithBody handler) {
    post_paths_.insert(path);
    server.Post(path, [admit = std::move(admit), handler = std::move(handler)](
                          const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& read) {
        if (!admit(req)) {
            res.status = 403;
            return;
        }
        bool over = declared_length(req).value_or(0) > kMaxBody;
        std::string body;
        // A chunked body declares no length: it is counted as it comes.
        if (!over && !read([&](const char* data, std::size_t n) {
                if (n > kMaxBody - body.size()) {
                    over = true;
                    return false;
                }
                body.append(data, n);
                return true;
            })) {
            if (!over) {
                res.status = 400;
                return;
            }
        }
        if (over) {
            res.status = 413;
            res.set_content(page_reply_text(false, Json(std::string(kOversizedCallText))), "application/json");
            return;
        }
        handler(req, res, body);
    });
}

}  // namespace fennimar
