#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "common/digits.h"

namespace fennimar {

struct HttpClient::Pool {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    ~Pool() {
        if (share != nullptr) curl_share_cleanup(share);
    }
};

namespace {

// Header lines of one exchange, redirects and interim answers included: far beyond any honest
// server, and what a server that sends headers without end can cost.
constexpr std::size_t kHeadCap = 1024 * 1024;

void pool_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HttpClient::Pool*>(user)->locks[data].lock();
}

void pool_unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<HttpClient::Pool*>(user)->locks[data].unlock();
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

TransportError transport_error(TransportFailure kind, std::string description, std::optional<HttpHead> head = {}) {
    TransportError e;
    e.kind = kind;
    e.description = std::move(description);
    e.head = std::move(head);
    return e;
}

std::string for_url(std::string kind, const std::string& url) {
    if (url.empty()) return kind;
    return kind + " for url (" + url + ")";
}

// One URL as libcurl's parser reads it: the one reading of URLs in the program.
class ParsedUrl {
  public:
    // None when the parser refuses the text.
    static std::optional<ParsedUrl> of(const std::string& url, unsigned int flags) {
        ParsedUrl parsed;
        if (!parsed.handle_) return std::nullopt;
        if (curl_url_set(parsed.handle_.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return std::nullopt;
        return parsed;
    }

    // The part's text; none when the URL has no such part.
    std::optional<std::string> part(CURLUPart which) const {
        char* value = nullptr;
        const bool present = curl_url_get(handle_.get(), which, &value, 0) == CURLUE_OK && value != nullptr;
        std::optional<std::string> out;
        if (present) out = std::string(value);
        if (value != nullptr) curl_free(value);
        return out;
    }

    bool has_userinfo() const { return part(CURLUPART_USER) || part(CURLUPART_PASSWORD); }

  private:
    ParsedUrl() : handle_(curl_url(), &curl_url_cleanup) {}
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle_;
};

// The URL as it will be requested, or the invalid-request error: a scheme is required, and only
// http and https are spoken. The text shown in errors is libcurl's normalised form.
Result<std::string, TransportError> checked_url(const std::string& url) {
    const auto refused = [](std::string description) {
        return fail(transport_error(TransportFailure::InvalidRequest, std::move(description)));
    };
    const auto parsed = ParsedUrl::of(url, CURLU_NON_SUPPORT_SCHEME);
    if (!parsed) return refused("builder error");
    const std::string shown = parsed->part(CURLUPART_URL).value_or(url);
    const std::string scheme = parsed->part(CURLUPART_SCHEME).value_or("");
    if (!ascii_iequal(scheme, "http") && !ascii_iequal(scheme, "https")) return refused(for_url("builder error", shown));
    // A user or password inside the URL would be sent as credentials and shown in every error
    // text; the URL itself is left out of this one for that reason.
    if (parsed->has_userinfo()) return refused("builder error");
    if (parsed->part(CURLUPART_HOST).value_or("").empty()) return refused(for_url("builder error", shown));
    return shown;
}

struct Transfer {
    HttpSink* sink = nullptr;
    std::size_t body_cap = 0;
    std::size_t body_seen = 0;
    std::size_t head_seen = 0;
    bool over_cap = false;
    bool body_over_cap = false;
    HttpHead pending;       // the header block being received
    HttpHead last;          // the last complete header block
    bool have_last = false;
    bool head_delivered = false;
    bool stopped_by_sink = false;

    void deliver_head() {
        if (head_delivered) return;
        head_delivered = true;
        if (sink->on_head) sink->on_head(last);
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->head_seen += n;
    if (t->head_seen > kHeadCap) {
        t->over_cap = true;
        return 0;  // libcurl ends the transfer
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        t->pending = HttpHead{};
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            unsigned status = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
                status = status * 10 + static_cast<unsigned>(line[i] - '0');
                if (status > 999) break;
            }
            t->pending.status = static_cast<std::uint16_t>(status);
        }
    } else if (line.empty()) {
        // End of a block: 1xx answers are followed by the real one.
        if (t->pending.status >= 200 || t->pending.status == 0) {
            t->last = std::move(t->pending);
            t->have_last = true;
        }
        t->pending = HttpHead{};
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        t->pending.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->deliver_head();
    const bool success = t->last.status >= 200 && t->last.status <= 299;
    const auto declared = t->body_seen == 0 && success ? t->last.content_length() : std::nullopt;
    if (n > t->body_cap - t->body_seen || (declared && *declared > t->body_cap)) {
        t->over_cap = true;
        t->body_over_cap = true;
        return 0;  // libcurl ends the transfer
    }
    t->body_seen += n;
    if (t->sink->on_body && !t->sink->on_body(std::string_view(data, n))) {
        t->stopped_by_sink = true;
        return 0;  // libcurl ends the transfer
    }
    return n;
}

bool is_redirect(const HttpHead& head) {
    return head.status >= 300 && head.status < 400 && head.header("location") != nullptr;
}

void global_init() {
    // libcurl wants its global set-up once per process, before any handle is made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool header_allowed(const std::pair<std::string, std::string>& header) {
    if (header.first.empty()) return false;
    for (char c : header.first) {
        if (!is_token_char(c)) return false;
    }
    return header_value_allowed(header.second);
}

long whole_seconds_up(std::chrono::milliseconds d) {
    return static_cast<long>((d.count() + 999) / 1000);
}

// Runs one transfer to its end on this thread. The wait for the network wakes as soon as a stop
// is requested.
CURLcode perform(CURL* easy, const std::stop_token& stop) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    {
        // Ends before the multi handle goes: a stop arriving later has nothing to wake.
        std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
        for (int running = 1; !stop.stop_requested();) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_SEND_ERROR;
                break;
            }
            if (running == 0) {
                int queued = 0;
                const CURLMsg* msg = curl_multi_info_read(multi.get(), &queued);
                result = msg != nullptr && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_SEND_ERROR;
                break;
            }
            if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
                result = CURLE_SEND_ERROR;
                break;
            }
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

// What a transfer that ended with `rc` failed of.
TransportError failure_of(CURLcode rc, const Transfer& t, const std::string& url) {
    std::optional<HttpHead> head;
    if (t.have_last) head = t.last;
    if (rc == CURLE_WRITE_ERROR && t.over_cap) {
        TransportError e = transport_error(TransportFailure::Body, for_url("request or response body error", url), std::move(head));
        e.body_over_cap = t.body_over_cap;
        return e;
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        return transport_error(TransportFailure::Timeout, for_url("operation timed out", url), std::move(head));
    }
    if (rc == CURLE_TOO_MANY_REDIRECTS || (t.have_last && is_redirect(t.last) && !t.head_delivered)) {
        return transport_error(TransportFailure::Redirect, for_url("error following redirect", url));
    }
    if (t.head_delivered || t.have_last) {
        return transport_error(TransportFailure::Body, for_url("request or response body error", url), std::move(head));
    }
    return transport_error(TransportFailure::Send, for_url("error sending request", url));
}

}  // namespace

const std::string* HttpHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (ascii_iequal(key, name)) return &value;
    }
    return nullptr;
}

std::optional<std::uint64_t> HttpHead::content_length() const {
    const std::string* v = header("Content-Length");
    if (!v || v->starts_with('+')) return std::nullopt;  // digits only
    return decimal_parse<std::uint64_t>(*v);
}

Result<HttpClient, std::string> HttpClient::create(std::chrono::milliseconds total_timeout) {
    global_init();
    auto pool = std::make_shared<Pool>();
    pool->share = curl_share_init();
    if (pool->share == nullptr) return fail(std::string("curl_share_init failed"));
    CURLSHcode rc = curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, pool_lock);
    if (rc == CURLSHE_OK) rc = curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, pool_unlock);
    if (rc == CURLSHE_OK) rc = curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get());
    if (rc == CURLSHE_OK) rc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    if (rc == CURLSHE_OK) rc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (rc != CURLSHE_OK) return fail(std::string(curl_share_strerror(rc)));
    HttpClient client;
    client.pool_ = std::move(pool);
    client.timeout_ = total_timeout;
    return client;
}

HttpClient HttpClient::with_timeout(std::chrono::milliseconds total_timeout) const {
    HttpClient copy = *this;
    copy.timeout_ = total_timeout;
    return copy;
}

HttpClient HttpClient::with_idle_timeout(std::chrono::milliseconds idle_timeout) const {
    HttpClient copy = *this;
    copy.idle_ = idle_timeout;
    return copy;
}

bool header_value_allowed(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

bool url_has_userinfo(std::string_view url) {
    // Blanks do not keep a password out of the stored settings.
    const auto parsed = ParsedUrl::of(std::string(url), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
    return parsed && parsed->has_userinfo();
}

Result<void, HttpFailure> http_send(const HttpClient& client, const HttpRequest& request, HttpSink& sink,
                                    std::stop_token stop) {
    const auto checked = checked_url(request.url);
    if (!checked) return fail(HttpFailure(checked.error()));
    const std::string& url = *checked;
    for (const auto& header : request.headers) {
        if (!header_allowed(header)) return fail(HttpFailure(transport_error(TransportFailure::InvalidRequest, for_url("builder error", url))));
    }
    if (stop.stop_requested()) return fail(HttpFailure(Stopped{}));

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return fail(HttpFailure(transport_error(TransportFailure::Send, for_url("error sending request", url))));

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip before larger bodies.
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

    Transfer t;
    t.sink = &sink;
    t.body_cap = request.body_cap;

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // libcurl drops the Authorization header on a redirect to another scheme, host or port
    // unless this is set.
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (client.pool() != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, client.pool()->share);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout().count()));
    if (client.idle_timeout().count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, whole_seconds_up(client.idle_timeout()));
    }
    if (request.method == HttpMethod::Get) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // libcurl reads the body from the request itself while the transfer runs.
        const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = perform(h, stop);
    // A transfer cut by the stop failed of nothing but the stop.
    if (rc != CURLE_OK && !t.stopped_by_sink && stop.stop_requested()) {
        return fail(HttpFailure(Stopped{}));
    }
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stopped_by_sink)) {
        if (!t.have_last) {
            // Nothing readable came back (HTTP/0.9 and the like).
            return fail(HttpFailure(transport_error(TransportFailure::Send, for_url("error sending request", url))));
        }
        t.deliver_head();
        return {};
    }
    return fail(HttpFailure(failure_of(rc, t, url)));
}

Result<HttpAnswer, HttpFailure> http_fetch(const HttpClient& client, const HttpRequest& request,
                                           std::size_t error_body_cap, std::stop_token stop) {
    HttpAnswer answer;
    bool success = false;
    HttpSink sink;
    sink.on_head = [&](const HttpHead& head) {
        answer.head = head;
        success = head.status >= 200 && head.status <= 299;
    };
    sink.on_body = [&](std::string_view piece) {
        std::string& body = answer.body;
        if (!success) {
            body.append(piece.substr(0, error_body_cap - std::min(error_body_cap, body.size())));
            return body.size() < error_body_cap;
        }
        // Grown by hand so that the capacity never passes the cap: doubling past it would
        // allocate up to twice what the caller allowed.
        if (body.size() + piece.size() > body.capacity()) {
            body.reserve(std::min(request.body_cap, std::max(body.capacity() * 2, body.size() + piece.size())));
        }
        body.append(piece);
        return true;
    };
    FM_TRY_VOID(http_send(client, request, sink, stop));
    return answer;
}

std::string http_status_text(long status) {
    static constexpr struct {
        long code;
        const char* phrase;
    } kPhrases[] = {
        {400, "Bad Request"},           {401, "Unauthorized"},
        {403, "Forbidden"},             {404, "Not Found"},
        {405, "Method Not Allowed"},    {408, "Request Timeout"},
        {409, "Conflict"},              {413, "Payload Too Large"},
        {429, "Too Many Requests"},     {500, "Internal Server Error"},
        {501, "Not Implemented"},       {502, "Bad Gateway"},
        {503, "Service Unavailable"},   {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},  {508, "Loop Detected"},
        {510, "Not Extended"},          {511, "Network Authentication Required"},
    };
    for (const auto& p : kPhrases)
        if (p.code == status) return std::to_string(status) + " " + p.phrase;
    return std::to_string(status) + " <unknown status code>";
}

}  // namespace fennimar
