/*
 * Serves HTTP on a loopback port from its own thread and keeps accounts, tokens, records, faults
 * and the request log in memory. Each GET or POST goes through handle(), which logs it, looks for
 * a matching fault and otherwise calls route() for the answer. The state behind route() is guarded
 * by mu_, which handle() takes; the public methods that touch it lock mu_ themselves, while
 * user_for(), login_of(), user_by_token(), wire_of() and route() expect it to be held already.
 * Pull pages leave route() through raw_answer_ rather than its return value, and handle() sends
 * them after giving up the lock.
 */
#include "fakes/fake_sync_server.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/wait_until.h"

namespace fennimar::test {
namespace {

using nlohmann::json;

json ok(json data) { return json{{"ok", true}, {"data", std::move(data)}}; }

// Sets the HTTP status through the reference and returns the envelope, so route() can refuse a
// request in one return statement.
json err(int& status, int code_status, const std::string& code, const std::string& message) {
    status = code_status;
    return json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

bool phone_ok(const std::string& p) {
    return p.size() == 11 && p[0] == '1' &&
           std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A missing key or a value of another type gives empty text instead of an exception, so malformed
// bodies end in the ordinary refusals.
std::string str(const json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// JSON text with every character outside ASCII written as \uXXXX (a pair of them beyond the
// BMP). The library's own escaping formats each one separately, far too slow for pages of
// tens of megabytes in an unoptimised test build.
std::string ascii_escaped_text(const std::string& utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Six times the input is enough room: an ASCII byte stays one byte, two or three UTF-8 bytes
    // become one six-byte escape, and four bytes become two escapes, twelve bytes.
    std::string out;
    // Written through a pointer: the string's own appends go byte by byte in this build.
    out.resize_and_overwrite(utf8.size() * 6, [&](char* buf, std::size_t) {
        char* at = buf;
        const auto unit = [&](std::uint32_t u) {
            *at++ = '\\';
            *at++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHex[(u >> shift) & 15];
        };
        const char* in = utf8.data();
        const char* const end = in + utf8.size();
        while (in < end) {
            // Runs of ASCII are copied in one go. JSON text has other characters only inside
            // strings, where an escape is valid, so no quoting needs to be tracked.
            const char* ascii = in;
            while (ascii < end && static_cast<unsigned char>(*ascii) < 0x80) ++ascii;
            std::memcpy(at, in, static_cast<std::size_t>(ascii - in));
            at += ascii - in;
            in = ascii;
            if (in == end) break;
            const auto b = static_cast<unsigned char>(*in);
            const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            std::uint32_t cp = b & (n == 4 ? 0x07 : n == 3 ? 0x0F : 0x1F);
            for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[k]) & 0x3F);
            in += n;
            if (cp < 0x10000) {
                unit(cp);
            } else {
                // Splits a code point beyond the BMP into a surrogate pair: 1F600 less 10000 is
                // F600, whose upper bits give D83D and whose low ten bits give DE00.
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            }
        }
        // The returned count becomes the string's length, cutting off the unused room.
        return static_cast<std::size_t>(at - buf);
    });
    return out;
}

}  // namespace

SyncFault SyncFault::html(std::string path, int status, int times) {
    return SyncFault{std::move(path), status, "<html><body>error</body></html>", "text/html",
                     std::chrono::milliseconds(0), times};
}

SyncFault SyncFault::envelope(std::string path, int status, std::string code,
                              std::string message, int times) {
    // Builds the same shape as err(), but as finished text, because a fault's body is sent without
    // passing through route().
    json body{{"ok", false}, {"error", {{"code", std::move(code)}, {"message", std::move(message)}}}};
    return SyncFault{std::move(path), status, body.dump(), "application/json",
                     std::chrono::milliseconds(0), times};
}

SyncFault SyncFault::ok_data(std::string path, nlohmann::json data, int times) {
    return SyncFault{std::move(path), 200, ok(std::move(data)).dump(), "application/json",
                     std::chrono::milliseconds(0), times};
}

FakeSyncServer::FakeSyncServer() : server_(std::make_unique<httplib::Server>()) {
    auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_->Get(".*", h);
    server_->Post(".*", h);
    // Binding before the thread starts means port_ is fixed before any request can arrive;
    // listen_after_bind() then blocks in that thread until stop().
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    if (!test::wait_until([this] { return server_->is_running(); }))
        throw std::runtime_error("the fake sync server did not start");
}

FakeSyncServer::~FakeSyncServer() {
    {
        // The flag is set under mu_ so that a delayed fault cannot check it, miss the notification
        // and then sleep on. Without the wake-up, the join below could last as long as the longest
        // delay.
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeSyncServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeSyncServer::fault(SyncFault f) {
    std::lock_guard lock(mu_);
    faults_.push_back(std::move(f));
}

// Finds or creates the account. The reference stays valid while other accounts are added, since
// std::map does not move its nodes, but not past a reset.
FakeSyncServer::User& FakeSyncServer::user_for(const std::string& phone) {
    auto [it, fresh] = users_.try_emplace(phone);
    if (fresh) {
        it->second.id = "u-" + phone;
        it->second.phone = phone;
    }
    return it->second;
}

// On an existing account this replaces the password and keeps the records. Without a password,
// password login is refused, while login by SMS code still works.
void FakeSyncServer::add_user(const std::string& phone, const std::optional<std::string>& password) {
    std::lock_guard lock(mu_);
    user_for(phone).password = password;
}

std::string FakeSyncServer::user_id_of(const std::string& phone) { return "u-" + phone; }

void FakeSyncServer::expire_access_tokens() {
    std::lock_guard lock(mu_);
    // The entries stay in the map with a passed expiry, so user_by_token() can tell an expired
    // token from an unknown one.
    for (auto& [_, t] : access_) t.expires = std::chrono::steady_clock::now();
}

void FakeSyncServer::revoke_refresh_tokens() {
    std::lock_guard lock(mu_);
    refresh_.clear();
}

void FakeSyncServer::put_record(const std::string& phone, nlohmann::json record) {
    std::lock_guard lock(mu_);
    User& u = user_for(phone);
    // seq_ is shared by all accounts, so one user's sequences may have gaps but no two records
    // have the same number.
    record["seq"] = ++seq_;
    // Writes the text now, so the first pull with the same escaping setting finds it ready.
    wire_of(record);
    u.store.push_back(std::move(record));
}

const std::string& FakeSyncServer::wire_of(const json& record) {
    // The key cannot go stale: a stored record is not edited in place, and a push that replaces
    // one gives it a new sequence. Changing ascii_escaped between pulls adds a second text beside
    // the first.
    const auto key = std::make_pair(record["seq"].get<std::int64_t>(), ascii_escaped);
    auto it = wire_.find(key);
    if (it == wire_.end()) {
        std::string text = record.dump();
        it = wire_.emplace(key, ascii_escaped ? ascii_escaped_text(text) : std::move(text)).first;
    }
    return it->second;
}

// Returns a copy; an unknown phone gives an empty list and creates no account.
std::vector<nlohmann::json> FakeSyncServer::records(const std::string& phone) {
    std::lock_guard lock(mu_);
    auto it = users_.find(phone);
    return it == users_.end() ? std::vector<json>{} : it->second.store;
}

std::vector<SyncRequestLog> FakeSyncServer::requests() {
    std::lock_guard lock(mu_);
    return log_;
}

std::size_t FakeSyncServer::count(const std::string& path) {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const auto& r) { return r.path == path; }));
}

// Puts state and settings back to their starting values but lets seq_ and counter_ run on, so
// sequences and tokens from before the reset are not handed out again.
void FakeSyncServer::reset() {
    std::lock_guard lock(mu_);
    users_.clear();
    wire_.clear();
    access_.clear();
    refresh_.clear();
    faults_.clear();
    log_.clear();
    endless = false;
    endless_moves_on = false;
    ascii_escaped = false;
    push_max_bytes = 0;
    page_size = 500;
    access_ttl = 3600;
}

// Issues a new token pair and leaves earlier ones working. The counter keeps tokens distinct: with
// counter_ at 6, the user id u-1 gets at-u-1-7 and rt-u-1-7. The expiry is fixed here, so a later
// change of access_ttl affects new tokens only.
json FakeSyncServer::login_of(User& u) {
    const std::string n = std::to_string(++counter_);
    const std::string access = "at-" + u.id + "-" + n, refresh = "rt-" + u.id + "-" + n;
    access_[access] = Token{u.phone, std::chrono::steady_clock::now() + std::chrono::seconds(access_ttl)};
    refresh_[refresh] = u.phone;
    return json{{"user_id", u.id}, {"access_token", access}, {"refresh_token", refresh},
                {"expires_in", access_ttl}};
}

// Gives null for a missing, unknown or expired token; `expired` is true just for the last, and
// route() uses it to choose the error message.
FakeSyncServer::User* FakeSyncServer::user_by_token(const std::string& authorization,
                                                    bool& expired) {
    expired = false;
    const std::string prefix = "Bearer ";
    if (authorization.rfind(prefix, 0) != 0) return nullptr;
    auto it = access_.find(authorization.substr(prefix.size()));
    if (it == access_.end()) return nullptr;
    if (std::chrono::steady_clock::now() >= it->second.expires) {
        expired = true;
        return nullptr;
    }
    return &users_[it->second.user];
}

void FakeSyncServer::handle(const httplib::Request& req, httplib::Response& res) {
    std::optional<SyncFault> hit;
    bool too_large = false;
    {
        std::lock_guard lock(mu_);
        // Worked out here but acted on after the faults, so a scripted fault wins over the 413.
        // The refused push is logged either way.
        too_large = req.path == "/sync/push" && push_max_bytes > 0 && req.body.size() > push_max_bytes;
        // Control requests stay out of the log, so a test that polls the server does not change
        // what requests() and count() report.
        if (req.path.rfind("/__control/", 0) != 0) {
            SyncRequestLog entry{req.method, req.path, {}, req.get_header_value("Authorization"),
                                 req.body};
            for (const auto& [k, v] : req.params) entry.query[k] = v;
            log_.push_back(std::move(entry));
        }
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->path != req.path) continue;
            // With after = 2 and times = 1, two requests are served normally and the third gets
            // the fault. The break matters: the first fault for a path counts the request alone,
            // and later ones for that path wait their turn.
            if (it->after > 0) {
                --it->after;
                break;
            }
            // Copied before the erase, because the answer is sent once the lock is gone.
            hit = *it;
            if (--it->times <= 0) faults_.erase(it);
            break;
        }
    }
    if (hit) {
        if (hit->delay.count() > 0) {
            std::unique_lock lock(mu_);
            // The wait gives up mu_, so other requests go on during the delay. It returns true
            // when the server is stopping, and the scripted answer is then dropped.
            if (stopping_cv_.wait_for(lock, hit->delay, [this] { return stopping_; })) return;
        }
        res.status = hit->status;
        res.set_content(hit->body, hit->content_type.c_str());
        return;
    }
    if (too_large) {
        res.status = 413;
        res.set_content("<html><body>413 Request Entity Too Large</body></html>", "text/html");
        return;
    }
    int status = 200;
    json answer;
    std::shared_ptr<RawAnswer> raw;
    {
        std::lock_guard lock(mu_);
        answer = route(req.path, req, status);
        // Taken under the same lock as route(), so parallel pulls cannot pick up each other's
        // page, and raw_answer_ is empty again for the next request.
        raw.swap(raw_answer_);
    }
    res.status = status;
    if (!raw) {
        std::string text = answer.dump();
        res.set_content(ascii_escaped ? ascii_escaped_text(text) : text, "application/json");
        return;
    }
    // Written piece by piece as the client reads: a page of large records is never copied whole,
    // and a client that hangs up early costs nothing more.
    std::size_t length = 0;
    for (auto part : raw->parts) length += part.size();
    // Each call writes from one part at most, and the library calls again with a larger offset
    // until `length` is reached. With parts of 30 and 100 bytes, offset 40 skips the first and
    // sends from byte 10 of the second. Capturing `raw` keeps the page's own strings alive after
    // this method returns.
    res.set_content_provider(length, "application/json",
                             [raw](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
                                 for (auto part : raw->parts) {
                                     if (offset >= part.size()) {
                                         offset -= part.size();
                                         continue;
                                     }
                                     const std::size_t n = std::min(want, part.size() - offset);
                                     return sink.write(part.data() + offset, n);
                                 }
                                 return false;
                             });
}

json FakeSyncServer::route(const std::string& path, const httplib::Request& req, int& status) {
    // Parsing without exceptions turns invalid JSON, and anything that is not an object, into an
    // empty object, so the lookups below always have an object to search.
    json body = json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) body = json::object();

    if (path == "/__control/reset") {
        // Repeats the steps of reset() instead of calling it: mu_ is already held and is not
        // recursive, so the call would deadlock. A new setting has to be added in both places.
        users_.clear(), wire_.clear(), access_.clear(), refresh_.clear(), faults_.clear(), log_.clear();
        endless = false, endless_moves_on = false, page_size = 500, access_ttl = 3600;
        ascii_escaped = false, push_max_bytes = 0;
        return ok(nullptr);
    }
    if (path == "/__control/requests") {
        json out = json::array();
        for (const auto& r : log_)
            out.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"body", r.body}});
        return ok(out);
    }
    if (path == "/__control/fault") {
        faults_.push_back(SyncFault{str(body, "path"), body.value("status", 500), str(body, "body"),
                                    "application/json",
                                    std::chrono::milliseconds(body.value("delay_ms", 0)),
                                    body.value("times", 1)});
        return ok(nullptr);
    }

    if (path == "/auth/sms/send") {
        const std::string phone = str(body, "phone");
        if (!phone_ok(phone)) return err(status, 400, "INVALID_PHONE", "bad phone");
        return ok(nullptr);
    }
    if (path == "/auth/login") {
        const std::string phone = str(body, "phone");
        if (!phone_ok(phone)) return err(status, 400, "INVALID_PHONE", "bad phone");
        if (str(body, "code") != kSmsCode) return err(status, 400, "INVALID_CODE", "wrong code");
        // The first login with a phone creates its account. The code is a constant, so no earlier
        // /auth/sms/send is needed.
        return ok(login_of(user_for(phone)));
    }
    if (path == "/auth/password/login") {
        auto it = users_.find(str(body, "phone"));
        if (it == users_.end() || !it->second.password || *it->second.password != str(body, "password"))
            return err(status, 401, "UNAUTHORIZED", "bad password");
        return ok(login_of(it->second));
    }
    if (path == "/auth/password/reset") {
        const std::string phone = str(body, "phone");
        if (str(body, "code") != kSmsCode) return err(status, 400, "INVALID_CODE", "wrong code");
        User& u = user_for(phone);
        u.password = str(body, "password");
        return ok(login_of(u));
    }
    if (path == "/auth/refresh") {
        auto it = refresh_.find(str(body, "refresh_token"));
        if (it == refresh_.end()) return err(status, 401, "UNAUTHORIZED", "refresh refused");
        json login = login_of(users_[it->second]);
        // login_of() always issues a pair; dropping the new refresh token leaves the one the
        // client already holds in use.
        refresh_.erase(login["refresh_token"].get<std::string>());
        return ok(json{{"access_token", login["access_token"]}, {"expires_in", access_ttl}});
    }

    // Everything from here on needs a valid access token, so an unknown path without one gets 401
    // rather than 404.
    bool expired = false;
    User* user = user_by_token(req.get_header_value("Authorization"), expired);
    if (!user) return err(status, 401, "UNAUTHORIZED", expired ? "token expired" : "no token");

    if (path == "/auth/password/set") {
        user->password = str(body, "password");
        return ok(nullptr);
    }
    if (path == "/sync/pull") {
        if (req.get_param_value("app_id") != "fennimar")
            return err(status, 404, "APP_NOT_FOUND", "no app");
        const std::int64_t since = std::stoll(req.get_param_value("since"));
        const std::size_t limit =
            std::min<std::size_t>(page_size, std::stoul(req.get_param_value("limit")));
        auto page = std::make_shared<RawAnswer>();
        // The parts are views into these strings. Without the reserve, the second emplace_back
        // could move the first string and leave its view dangling.
        page->own.reserve(2);
        page->parts.push_back(page->own.emplace_back(R"({"ok":true,"data":{"records":[)"));
        std::size_t taken = 0;
        std::int64_t next = since;
        bool more = false;
        // The store is in rising sequence order because new and replaced records go to the end.
        // With sequences 1, 2, 3, since 0 and limit 2, the page holds 1 and 2, next_since is 2 and
        // has_more is true; the next pull, from 2, gets 3 and has_more false.
        for (const auto& r : user->store) {
            if (r["seq"].get<std::int64_t>() <= since) continue;
            if (taken == limit) {
                more = true;
                break;
            }
            if (taken++ > 0) page->parts.emplace_back(",");
            // A view of the cached text, not a copy; adding entries to wire_ leaves existing
            // strings where they are.
            page->parts.emplace_back(wire_of(r));
            next = r["seq"].get<std::int64_t>();
        }
        // Overrides the cursor whatever records were sent: with since 5, the answer says 5, or 6
        // when endless_moves_on is set.
        if (endless) next = endless_moves_on ? since + 1 : since;
        page->parts.push_back(page->own.emplace_back(R"(],"next_since":)" + std::to_string(next) + R"(,"has_more":)" +
                                                     (endless || more ? "true" : "false") + "}}"));
        raw_answer_ = std::move(page);
        return json();
    }
    if (path == "/sync/push") {
        if (str(body, "app_id") != "fennimar") return err(status, 404, "APP_NOT_FOUND", "no app");
        auto recs = body.find("records");
        if (recs == body.end() || !recs->is_array())
            return err(status, 400, "BAD_REQUEST", "records missing");
        for (json r : *recs) {
            auto same = std::find_if(user->store.begin(), user->store.end(),
                                     [&](const json& s) { return s["id"] == r["id"]; });
            if (same != user->store.end()) {
                // Compared as text, so timestamps must share a format whose text order is time
                // order. A strictly newer stored record is kept; on a tie the pushed one replaces
                // it.
                if ((*same)["updated_at"].get<std::string>() > r.value("updated_at", std::string()))
                    continue;
                user->store.erase(same);
            }
            // Replaced records also get a new sequence, so clients whose cursor has passed the old
            // one still receive the change: replacing 2 in 1, 2, 3 gives 1, 3, 4.
            r["seq"] = ++seq_;
            user->store.push_back(std::move(r));
        }
        // Counts the records received, including those skipped because the stored one was newer.
        return ok(json{{"accepted", recs->size()}});
    }
    return err(status, 404, "NOT_FOUND", "no such endpoint");
}

}  // namespace fennimar::test
