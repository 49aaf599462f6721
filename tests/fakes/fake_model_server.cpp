/*
 * Runs a scriptable HTTP server on the loopback address that stands in for a chat model. Each
 * request to a catch-all route is recorded, then answered with the next queued reply, or with the
 * fallback once the queue is empty. Replies can be delayed, held until release(), streamed in
 * pieces or cut short. Tests steer it through the methods or through the /__control routes, which
 * call the same methods. The queue, the records and the flags are shared with the server's handler
 * threads under mu_, and cv_ wakes handlers that are waiting.
 */
#include "fakes/fake_model_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <stdexcept>

#include "support/wait_until.h"

namespace fennimar::test {
namespace {

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for a negative char, which bytes above 127
        // can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

nlohmann::json request_json(const RecordedRequest& r) {
    nlohmann::json headers = nlohmann::json::array();
    // Headers are written as [name, value] pairs rather than an object, so repeated names and
    // their order survive.
    for (const auto& [k, v] : r.headers) headers.push_back({k, v});
    nlohmann::json out = {{"method", r.method}, {"path", r.path}, {"headers", headers}, {"body", r.body}};
    out["first_piece_ms"] = r.first_piece_ms ? nlohmann::json(*r.first_piece_ms) : nlohmann::json(nullptr);
    return out;
}

}  // namespace

FakeReply FakeReply::of_status(int status) {
    FakeReply r;
    r.status = status;
    return r;
}

FakeReply FakeReply::chat(std::string_view content) {
    // The extra pair of braces around the choice makes "choices" an array holding one object.
    nlohmann::json body = {
        {"id", "chatcmpl-fake"},
        {"object", "chat.completion"},
        {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}},
    };
    FakeReply r;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body.dump();
    return r;
}

FakeReply FakeReply::sse(const std::vector<std::string>& contents) {
    FakeReply r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    for (const auto& c : contents) {
        nlohmann::json chunk = {{"choices", {{{"index", 0}, {"delta", {{"content", c}}}}}}};
        r.pieces.push_back({std::chrono::milliseconds(0), "data: " + chunk.dump() + "\n\n"});
    }
    // The end marker is sent as a piece of its own, so an empty list of contents still gives a
    // stream that ends properly.
    r.pieces.push_back({std::chrono::milliseconds(0), "data: [DONE]\n\n"});
    return r;
}

// {"status":200, "headers":[["Name","value"],...] or {"Name":"value"}, "body":"...",
//  "delay_ms":0, "pieces":[{"delay_ms":0,"data":"..."}], "close_early":false,
//  "chat":"content" (a chat answer), "sse":["piece",...] (an event stream)}
FakeReply FakeReply::from_json(const nlohmann::json& j) {
    FakeReply r;
    // The order is the rule here: "chat" and "sse" build a whole reply, "sse" replacing "chat" if
    // both are given, and the members read after them override single parts.
    // {"chat":"hi","status":500} is thus a chat body sent with status 500.
    if (j.contains("chat")) r = chat(j["chat"].get<std::string>());
    if (j.contains("sse")) r = sse(j["sse"].get<std::vector<std::string>>());
    if (j.contains("status")) r.status = j["status"].get<int>();
    if (j.contains("headers")) {
        // Given headers replace the preset ones entirely, Content-Type included; a reply left
        // without one is sent as application/json.
        r.headers.clear();
        const auto& h = j["headers"];
        if (h.is_object()) {
            for (const auto& [k, v] : h.items()) r.headers.emplace_back(k, v.get<std::string>());
        } else {
            for (const auto& pair : h) r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    if (j.contains("body")) r.body = j["body"].get<std::string>();
    if (j.contains("delay_ms")) r.delay = std::chrono::milliseconds(j["delay_ms"].get<int>());
    if (j.contains("pieces")) {
        r.pieces.clear();
        for (const auto& p : j["pieces"]) {
            r.pieces.push_back({std::chrono::milliseconds(p.value("delay_ms", 0)), p["data"].get<std::string>()});
        }
    }
    if (j.contains("close_early")) r.close_early = j["close_early"].get<bool>();
    if (j.contains("held")) r.held = j["held"].get<bool>();
    return r;
}

// Compares names without regard to case and returns the first match, or null. The pointer refers
// into this record and is valid only while the record lives unchanged.
const std::string* RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequal(k, name)) return &v;
    }
    return nullptr;
}

FakeModelServer::FakeModelServer(int port) : server_(std::make_unique<httplib::Server>()) {
    fallback_ = FakeReply::chat("ok");
    // Routes are installed before the listening thread starts, so no request can meet a server
    // without them.
    install_routes();
    if (port == 0) {
        // With port 0 the system picks a free port, and port_ keeps the number for url().
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket listens from bind on; this only waits for the accept loop.
    if (!test::wait_until([this] { return server_->is_running(); }))
        throw std::runtime_error("the fake model server did not start");
}

// Handlers may be asleep in a held or delayed reply. They are told to stop and woken first,
// because the listening thread can be joined only once they have finished.
FakeModelServer::~FakeModelServer() {
    {
        // Set under the mutex: otherwise a handler could test the flag, miss the notification and
        // then go to sleep.
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeModelServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeModelServer::push(FakeReply reply) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(reply));
}

// Replaces whatever is still queued, whereas push() appends.
void FakeModelServer::script(std::vector<FakeReply> replies) {
    std::lock_guard lock(mu_);
    queue_.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
}

void FakeModelServer::set_fallback(FakeReply reply) {
    std::lock_guard lock(mu_);
    fallback_ = std::move(reply);
}

// Returns a copy, so the caller can look through it without the lock while new requests arrive.
std::vector<RecordedRequest> FakeModelServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

// Also clears the release, so held replies wait again afterwards.
void FakeModelServer::reset() {
    std::lock_guard lock(mu_);
    queue_.clear();
    requests_.clear();
    fallback_ = FakeReply::chat("ok");
    released_ = false;
}

void FakeModelServer::release() {
    {
        std::lock_guard lock(mu_);
        // Stays set until reset(): held replies that come up later go out without waiting.
        released_ = true;
    }
    cv_.notify_all();
}

FakeReply FakeModelServer::next_reply() {
    std::lock_guard lock(mu_);
    // The fallback is copied, not consumed, and answers any number of requests.
    if (queue_.empty()) return fallback_;
    FakeReply r = std::move(queue_.front());
    queue_.pop_front();
    return r;
}

void FakeModelServer::mark_first_piece(std::size_t index) {
    // Wall-clock milliseconds since the epoch, read before the lock so that waiting for it does
    // not shift the time.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::lock_guard lock(mu_);
    // A reset may have forgotten the request meanwhile.
    if (index < requests_.size() && !requests_[index].first_piece_ms) requests_[index].first_piece_ms = now.count();
}

// Sleeps for d, but wakes early when the server is stopping. True means that the full time has
// passed, false that the caller must give up its reply.
bool FakeModelServer::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

void FakeModelServer::install_routes() {
    server_->Post("/__control/script", [this](const httplib::Request& req, httplib::Response& res) {
        const auto j = nlohmann::json::parse(req.body, nullptr, false);
        if (j.is_discarded()) {
            res.status = 400;
            return;
        }
        std::vector<FakeReply> replies;
        // All entries are converted before script() swaps the queue, so an entry that throws on a
        // wrong type leaves the old queue in place.
        for (const auto& r : j.value("replies", nlohmann::json::array())) replies.push_back(FakeReply::from_json(r));
        script(std::move(replies));
        // Without this member the earlier fallback stays in force.
        if (j.contains("fallback")) set_fallback(FakeReply::from_json(j["fallback"]));
        res.set_content("{}", "application/json");
    });
    server_->Post("/__control/release", [this](const httplib::Request&, httplib::Response& res) {
        release();
        res.set_content("{}", "application/json");
    });
    server_->Post("/__control/reset", [this](const httplib::Request&, httplib::Response& res) {
        reset();
        res.set_content("{}", "application/json");
    });
    server_->Get("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : requests()) out.push_back(request_json(r));
        res.set_content(out.dump(), "application/json");
    });

    // Shared by the catch-all routes. The request is recorded before its reply is chosen or waited
    // for, so a test can see it in requests() while the reply is still held.
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec{req.method, req.path, {}, req.body, std::nullopt};
        for (const auto& [k, v] : req.headers) {
            // httplib adds these itself; they were not sent.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
            rec.headers.emplace_back(k, v);
        }
        std::size_t index = 0;
        {
            std::lock_guard lock(mu_);
            // The index is kept for mark_first_piece, since a reference into the vector could
            // dangle once another request makes it grow.
            index = requests_.size();
            requests_.push_back(std::move(rec));
        }
        FakeReply reply = next_reply();
        if (reply.held) {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || released_; });
            if (stopping_) return;
        }
        if (reply.delay.count() > 0 && !pause(reply.delay)) return;
        res.status = reply.status;
        std::string content_type = "application/json";
        for (const auto& [k, v] : reply.headers) {
            // Kept apart from the other headers because the content setters below write
            // Content-Type themselves.
            if (iequal(k, "Content-Type")) {
                content_type = v;
            } else {
                res.set_header(k, v);
            }
        }
        // Pieces win over close_early and body, which are ignored when there are any.
        if (!reply.pieces.empty()) {
            // The provider runs after this handler has returned, when reply is gone, so it shares
            // ownership of the pieces.
            auto pieces = std::make_shared<std::vector<FakePiece>>(std::move(reply.pieces));
            res.set_chunked_content_provider(content_type, [this, pieces, index](std::size_t, httplib::DataSink& sink) {
                for (const auto& piece : *pieces) {
                    if (piece.delay.count() > 0 && !pause(piece.delay)) return false;
                    // Stamped just before the write, and only for a piece with data, so an empty
                    // piece can serve as a mere delay.
                    if (!piece.data.empty()) mark_first_piece(index);
                    if (!sink.write(piece.data.data(), piece.data.size())) return false;
                }
                sink.done();
                return true;
            });
        } else if (reply.close_early) {
            auto body = std::make_shared<std::string>(std::move(reply.body));
            res.set_content_provider(body->size(), content_type,
                                     [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // The full length is announced but only the first half is
                                         // written: a body of 10 bytes sends 5, and the next call,
                                         // at offset 5, fails and ends the transfer early.
                                         if (offset > 0) return false;
                                         sink.write(body->data(), body->size() / 2);
                                         return true;
                                     });
        } else {
            res.set_content(reply.body, content_type);
        }
    };
    // These patterns match every path and must be registered after the /__control routes, because
    // httplib takes the first route that matches.
    server_->Post(".*", answer);
    server_->Put(".*", answer);
    server_->Get(".*", answer);
}

int unused_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, so the number is known only after the bind and is read back
    // with getsockname.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);  // bound but never listened: connections are refused
    return port;
}

}  // namespace fennimar::test
