#pragma once
// A sync server for tests on 127.0.0.1 (cpp-httplib): accounts by phone with a fixed SMS code
// or a password, tokens with lifetimes set by the test, a record store per user with a
// sequence, pull pages and push, injectable faults and a log of every request.
//
//   fennimar::test::FakeSyncServer server;               // random free port
//   server.access_ttl = 7200;                            // seconds handed out as expires_in
//   server.fault({.path = "/sync/pull", .status = 502, .body = "<html>bad</html>"});
//   ... client requests server.url() + "/auth/login" ...
//   server.requests()                                    // method, path, query, headers, body
//
// Envelopes are {ok, data} or {ok:false, error:{code, message}} with the HTTP status the real
// service uses for that code. A fault answers the next request to its path in place of the
// server, `times` times. Control endpoints under /__control/ drive the fake_sync_server
// executable from browser tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace fennimar::test {

struct SyncFault {
    std::string path;  // exact path without the query
    int status = 500;
    std::string body;  // sent as it is
    std::string content_type = "text/html";
    std::chrono::milliseconds delay{0};  // cut short when the server stops
    int times = 1;
    int after = 0;  // requests to the path served normally first

    static SyncFault html(std::string path, int status, int times = 1);
    static SyncFault envelope(std::string path, int status, std::string code, std::string message,
                              int times = 1);
    // A 200 answer whose data is `data` as given.
    static SyncFault ok_data(std::string path, nlohmann::json data, int times = 1);
};

struct SyncRequestLog {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::string authorization;
    std::string body;
};

class FakeSyncServer {
  public:
    static constexpr const char* kSmsCode = "246810";

    FakeSyncServer();
    ~FakeSyncServer();
    FakeSyncServer(const FakeSyncServer&) = delete;
    FakeSyncServer& operator=(const FakeSyncServer&) = delete;

    std::string url() const;
    int port() const { return port_; }

    // Lifetimes handed out; the access token stops working when its lifetime has passed.
    std::int64_t access_ttl = 3600;
    // Records per pull page at most (the smaller of this and the request's limit).
    std::size_t page_size = 500;
    // has_more stays true and next_since stays at since: a server that never ends.
    bool endless = false;
    // With endless: next_since moves on by one every page, so the cursor never stands still.
    bool endless_moves_on = false;
    // Answers with every character outside ASCII escaped (\uXXXX), six bytes for a CJK one.
    bool ascii_escaped = false;
    // A push whose body is longer is refused with 413 and an HTML page, as a front proxy does;
    // 0: no bound.
    std::size_t push_max_bytes = 0;

    void fault(SyncFault f);
    void add_user(const std::string& phone, const std::optional<std::string>& password);
    std::string user_id_of(const std::string& phone);
    // Every issued access token stops working now (the refresh tokens stay valid).
    void expire_access_tokens();
    void revoke_refresh_tokens();
    // Stores a record for the user as if pushed, with the next sequence.
    void put_record(const std::string& phone, nlohmann::json record);
    std::vector<nlohmann::json> records(const std::string& phone);
    std::vector<SyncRequestLog> requests();
    std::size_t count(const std::string& path);
    void reset();

  private:
    struct User {
        std::string id;
        std::string phone;
        std::optional<std::string> password;
        std::vector<nlohmann::json> store;  // with "seq"
    };
    struct Token {
        std::string user;
        std::chrono::steady_clock::time_point expires;
    };

    void handle(const httplib::Request& req, httplib::Response& res);
    nlohmann::json route(const std::string& path, const httplib::Request& req, int& status);
    nlohmann::json login_of(User& u);
    User* user_by_token(const std::string& authorization, bool& expired);
    User& user_for(const std::string& phone);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    std::mutex mu_;
    // Wakes delayed answers when the server stops.
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::map<std::string, User> users_;  // by phone
    std::map<std::string, Token> access_;
    std::map<std::string, std::string> refresh_;  // token -> phone
    std::deque<SyncFault> faults_;
    std::vector<SyncRequestLog> log_;
    std::int64_t seq_ = 0;
    std::uint64_t counter_ = 0;
    // Stored records as the pull answers write them, by sequence and escaping: a page of large
    // records is put together without writing them again each time.
    std::map<std::pair<std::int64_t, bool>, std::string> wire_;
    // An answer route() put together as text itself, sent in place of its JSON value: the
    // parts in order, some of them views of `wire_`.
    struct RawAnswer {
        std::vector<std::string> own;
        std::vector<std::string_view> parts;
    };
    std::shared_ptr<RawAnswer> raw_answer_;
    const std::string& wire_of(const nlohmann::json& record);
};

}  // namespace fennimar::test
