#pragma once
// A scripted OpenAI-compatible chat service on 127.0.0.1 (cpp-httplib) for tests of the model
// client and the model-backed commands.
//
//   fennimar::test::FakeModelServer server;                 // random free port
//   server.push(FakeReply::chat("你好"));                   // the next POST gets this answer
//   server.push({.status = 429, .headers = {{"Retry-After", "3"}}});
//   ... client posts to server.url() + "/v1/chat/completions" ...
//   server.requests()[0].body                               // the exact bytes received
//
// - Each POST takes the next scripted reply in order; when none is left, the fallback answers
//   (a 200 chat answer "ok" unless set_fallback changed it).
// - A reply can wait before its headers (`delay`, to run past a client's time-out), send its
//   body piece by piece with waits in between (`pieces`, e.g. server-sent events), or announce
//   its whole length and close the connection halfway through the body (`close_early`).
// - Every request is recorded: method, path, headers and body bytes.
// - For connection-refused cases, unused_loopback_port() names a port nothing listens on.
// - The control endpoints (POST /__control/script, GET /__control/requests, POST
//   /__control/release, POST /__control/reset) script and read the server over HTTP; the fake_model_server executable
//   uses them so that browser tests can drive it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace fennimar::test {

struct FakePiece {
    std::chrono::milliseconds delay{0};  // before this piece
    std::string data;
};

struct FakeReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    std::vector<FakePiece> pieces;  // when set, the body is sent as these pieces (chunked)
    bool close_early = false;
    bool held = false;  // waits for FakeModelServer::release() before answering

    // An answer of this status with an empty body.
    static FakeReply of_status(int status);
    // A 200 answer in the service's shape, with one choice carrying `content`.
    static FakeReply chat(std::string_view content);
    // A 200 event stream of "data:" lines, one piece each, then "data: [DONE]".
    static FakeReply sse(const std::vector<std::string>& contents);
    // Read from the control endpoint's JSON form (see fake_model_server.cpp).
    static FakeReply from_json(const nlohmann::json& j);
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Wall-clock milliseconds since the epoch when the first piece of a piecewise reply was
    // written; what a page's Performance API times can be held against.
    std::optional<std::int64_t> first_piece_ms;
    // The first header of that name (case-insensitive), or null.
    const std::string* header(std::string_view name) const;
};

class FakeModelServer {
  public:
    // host: "127.0.0.1"; port 0 picks a free one.
    explicit FakeModelServer(int port = 0);
    ~FakeModelServer();
    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}".
    std::string url() const;

    void push(FakeReply reply);
    void script(std::vector<FakeReply> replies);  // replaces what is queued
    void set_fallback(FakeReply reply);
    std::vector<RecordedRequest> requests() const;
    void reset();  // forgets requests and queued replies; the fallback answers "ok" again
    // Lets every held reply (and every later one) answer.
    void release();

  private:
    FakeReply next_reply();
    // Waits unless the server stops first; false when stopping.
    bool pause(std::chrono::milliseconds d);
    void mark_first_piece(std::size_t index);
    void install_routes();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool released_ = false;
    std::deque<FakeReply> queue_;
    FakeReply fallback_;
    std::vector<RecordedRequest> requests_;
};

// A loopback port with nothing listening on it.
int unused_loopback_port();

}  // namespace fennimar::test
