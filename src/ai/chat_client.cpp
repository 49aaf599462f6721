/*
 * Sends chat requests to a model service and turns what comes back into a ChatReply or an
 * LlmError. llm_client_new trims and checks the settings once; llm_chat_send then runs
 * attempt_once under with_retries. Each attempt writes the body, posts it, and either parses a 2xx
 * answer or classifies the failure, setting retry_after when another try is worthwhile. Successful
 * answers are read into fixed records, while error bodies are searched loosely for a message.
 * Request JSON is written by hand with its keys in alphabetical order.
 */
#include "ai/chat_client.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "ai/json_reader.h"
#include "common/text_trim.h"
#include "common/utf8.h"

namespace fennimar {
namespace {

constexpr std::chrono::milliseconds kFirstBackoff{500};
// Limits only the raw body text that error_detail falls back to; a message the service sends is
// shown whole.
constexpr std::size_t kDetailChars = 200;

// Bytes from 0x20 up pass through unchanged, so the text must already be valid UTF-8; callers run
// outside text through utf8_lossy first.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Must be unsigned: as a signed char, a UTF-8 byte such as 0xE8 would be negative, pass the
    // test for control characters and index `hex` out of range.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    // The high half comes first: byte 0x1F takes hex[1] and hex[15], so the escape
                    // ends in 001f.
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Shortest decimal text that reads back as the same 64-bit value, always with a fraction or an
// exponent so that it stays a float ("0.0", not "0"); not finite is null.
std::string float_json(float value) {
    // Widening keeps the float's exact value, so 0.7f is written as 0.699999988079071 and not as
    // 0.7.
    const double wide = static_cast<double>(value);
    if (!std::isfinite(wide)) return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, wide);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Lower case as far as the patterns below can tell: ASCII letters, and the Kelvin sign, the one
// character outside ASCII whose lower case is an ASCII letter of a pattern.
std::string lower_for_match(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
            out += 'k';
            // The sign is three bytes long: two are skipped here and the third by the loop's own
            // step.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// --- the answer records ---------------------------------------------------------------------

JsonRead<std::string> read_message(JsonCursor& in) {
    static constexpr std::string_view fields[] = {"content"};
    // Stays empty when the message has no content field. `seen` is not checked here, so that is no
    // error, unlike a missing message or choices.
    std::string content;
    std::vector<bool> seen;
    FM_TRY_VOID(in.read_struct("ApiMessage", fields, seen, [&](std::size_t) -> JsonRead<void> {
        content = FM_TRY(in.read_string());
        return {};
    }));
    return content;
}

JsonRead<std::string> read_choice(JsonCursor& in) {
    static constexpr std::string_view fields[] = {"message"};
    std::string content;
    std::vector<bool> seen;
    FM_TRY_VOID(in.read_struct("ApiChoice", fields, seen, [&](std::size_t) -> JsonRead<void> {
        content = FM_TRY(read_message(in));
        return {};
    }));
    // `seen` follows the order of `fields`, so index 0 is "message".
    if (!seen[0]) return fail(in.missing_field("message"));
    return content;
}

JsonRead<std::optional<std::uint32_t>> read_optional_u32(JsonCursor& in) {
    // A null count ends up as nullopt, just like a count that was never sent.
    if (FM_TRY(in.take_null())) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(FM_TRY(in.read_u32()));
}

JsonRead<void> read_usage(JsonCursor& in, ChatReply& reply) {
    // The order matters: index 0 is stored as prompt_tokens and the other as completion_tokens, so
    // swapping the names would swap the counts.
    static constexpr std::string_view fields[] = {"prompt_tokens", "completion_tokens"};
    std::vector<bool> seen;
    return in.read_struct("ApiUsage", fields, seen, [&](std::size_t i) -> JsonRead<void> {
        auto v = FM_TRY(read_optional_u32(in));
        (i == 0 ? reply.prompt_tokens : reply.completion_tokens) = v;
        return {};
    });
}

// `contents` holds one text per choice. `usage` carries only the token counts; its text is filled
// in later by llm_response_parse.
struct ApiResponse {
    std::vector<std::string> contents;
    ChatReply usage;
};

JsonRead<ApiResponse> read_response(std::string_view body) {
    JsonCursor in(body);
    static constexpr std::string_view fields[] = {"choices", "usage"};
    ApiResponse r;
    std::vector<bool> seen;
    FM_TRY_VOID(in.read_struct("ApiResponse", fields, seen, [&](std::size_t i) -> JsonRead<void> {
        if (i == 0) {
            return in.read_seq("a sequence", [&]() -> JsonRead<void> {
                r.contents.push_back(FM_TRY(read_choice(in)));
                return {};
            });
        }
        // A null usage is accepted like an absent one and leaves both counts empty.
        if (FM_TRY(in.take_null())) return {};
        return read_usage(in, r.usage);
    }));
    if (!seen[0]) return fail(in.missing_field("choices"));
    FM_TRY_VOID(in.finish());
    return r;
}

// The detail a failed answer shows: the service's own message when it sends one, else the
// start of the body.
std::string error_detail(std::string_view body) {
    // Not JSON, or nested deeper than any error object: read as text.
    const auto json = llm_json_value(body);
    // A message inside an "error" object wins over one at the top level. With {"error":"busy"}
    // neither is found, so the body itself becomes the detail.
    if (json && json->is_object()) {
        const auto err = json->find("error");
        if (err != json->end() && err->is_object()) {
            const auto msg = err->find("message");
            if (msg != err->end() && msg->is_string()) return msg->get<std::string>();
        }
        const auto msg = json->find("message");
        if (msg != json->end() && msg->is_string()) return msg->get<std::string>();
    }
    const std::string trimmed = text_trim(body);
    if (trimmed.empty()) return "无附加信息";
    return first_chars(trimmed, kDetailChars);
}

// Covers status 429, 5xx, timeouts and network failures. A refused key, a rejected request, an
// overlong context or an unreadable 2xx answer ends the call at once, since sending the same
// request again is unlikely to change it.
bool retried(const LlmError& e) {
    return e.variant == LlmErrorVariant::RateLimited || e.variant == LlmErrorVariant::ServerError ||
           e.variant == LlmErrorVariant::Timeout || e.variant == LlmErrorVariant::Network;
}

using Attempt = RetryStep<Result<ChatReply, LlmError>>;

// The wait before attempt n + 1: 500 ms doubled for each earlier retry, or the answer's longer
// Retry-After, capped.
std::chrono::milliseconds backoff(std::size_t n, std::optional<std::chrono::seconds> retry_after) {
    // n counts from 0, giving 500 ms, 1 s, 2 s and so on. Limiting the shift to 16 keeps the
    // factor within an int however large n grows.
    const std::chrono::milliseconds delay = kFirstBackoff * (1 << std::min<std::size_t>(n, 16));
    // The header can only lengthen the wait: at n = 2 a Retry-After of 1 s loses to the 2 s delay.
    // The cap applies to the header's value, not to the doubled delay.
    if (retry_after && *retry_after > delay) return std::min<std::chrono::milliseconds>(*retry_after, kRetryAfterCap);
    return delay;
}

Attempt attempt_once(const LlmClient& client, const ChatRequest& request, std::size_t n, std::stop_token stop) {
    const HttpRequest post = llm_post_request(client, llm_request_body(client.model, request));
    auto sent = http_fetch(client.http, post, kLlmErrorBodyCap, stop);
    // A placeholder outcome, since a Result needs a value from the start; each path below replaces
    // it before returning.
    Attempt a{fail(LlmError{}), std::nullopt};
    std::optional<std::chrono::seconds> retry_after;
    if (!sent) {
        const auto* failed = std::get_if<TransportError>(&sent.error());
        // An error that is not a TransportError is taken as a stop. It leaves retry_after empty,
        // so no further attempt is asked for.
        if (failed == nullptr) {
            a.outcome = fail(llm_error(LlmErrorVariant::Stopped));
            return a;
        }
        // A transfer can fail after its head has arrived, and a Retry-After in that head still
        // counts.
        if (failed->head) retry_after = retry_after_seconds(*failed->head);
        a.outcome = fail(llm_transport_error(*failed));
        // Every transport failure is tried again, an unusable URL too: the user sees it fail as
        // any unreachable service does.
        a.retry_after = backoff(n, retry_after);
        return a;
    }
    const HttpHead& head = sent->head;
    retry_after = retry_after_seconds(head);
    // Done before any parsing, so the JSON readers and the error texts built from the body get
    // valid UTF-8.
    const std::string text = utf8_lossy(sent->body);
    if (head.status >= 200 && head.status <= 299) {
        a.outcome = llm_response_parse(text);
    } else {
        a.outcome = fail(llm_error_classify(head.status, text));
    }
    // A 2xx answer that could not be parsed also arrives here as an error, but InvalidResponse is
    // not among the retried variants.
    if (!a.outcome && retried(a.outcome.error())) a.retry_after = backoff(n, retry_after);
    return a;
}

}  // namespace

ChatMessage chat_message_system(std::string content) {
    return ChatMessage{"system", std::move(content)};
}

ChatMessage chat_message_user(std::string content) {
    return ChatMessage{"user", std::move(content)};
}

// Returns the first problem found, or nullopt. It neither trims nor objects to empty values;
// llm_client_new does both before calling it.
std::optional<std::string> llm_settings_problem(std::string_view base_url, std::string_view api_key) {
    // The URL travels in the request line: no control character there, tab included.
    const bool url_clean = header_value_allowed(base_url) && base_url.find('\t') == std::string_view::npos;
    if (!url_clean) return std::string("Base URL 不能含有控制字符");
    if (url_has_userinfo(base_url)) return std::string("Base URL 不能含有用户名或密码");
    // The key is sent as part of the Authorization header's value, so it gets the header check
    // without the extra ban on tabs.
    if (!header_value_allowed(api_key)) return std::string("API key 不能含有控制字符");
    return std::nullopt;
}

Result<LlmClient, LlmError> llm_client_new(const HttpClient& http, std::string_view base_url,
                                           std::string_view model, std::string_view api_key) {
    // Trailing slashes go after the trim, because llm_post_request appends a path that starts with
    // one: a base ending in v1// becomes v1. A base of nothing but slashes ends up empty and is
    // refused below.
    std::string url = text_trim(base_url);
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.empty()) return fail(llm_error(LlmErrorVariant::InvalidConfig, "Base URL 不能为空"));
    std::string name = text_trim(model);
    if (name.empty()) return fail(llm_error(LlmErrorVariant::InvalidConfig, "模型名不能为空"));
    std::string key = text_trim(api_key);
    if (key.empty()) return fail(llm_error(LlmErrorVariant::MissingApiKey));
    // Checked on the trimmed values, so whitespace that text_trim removes from the ends is not
    // reported as a control character.
    if (auto problem = llm_settings_problem(url, key)) {
        return fail(llm_error(LlmErrorVariant::InvalidConfig, std::move(*problem)));
    }
    return LlmClient{std::move(url), std::move(name), std::move(key), http.with_timeout(kLlmRequestTimeout),
                     retry_wait_sleep};
}

// A single user message "ping" gives [{"content":"ping","role":"user"}], and an empty list gives
// [].
std::string chat_messages_to_value(const std::vector<ChatMessage>& messages) {
    std::string out = "[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"content\":";
        append_json_string(out, utf8_lossy(messages[i].content));
        out += ",\"role\":";
        // Goes in without utf8_lossy: the helpers above set it to a plain ASCII literal, and a
        // role from elsewhere has to be valid UTF-8 too.
        append_json_string(out, messages[i].role);
        out += '}';
    }
    return out + "]";
}

std::string llm_request_body(std::string_view model, const ChatRequest& request, bool stream) {
    std::string out = "{";
    // Brings its own trailing comma, so "messages" follows the brace directly when no limit is
    // set. The llm_ping request starts {"max_tokens":1,"messages":[ and ends "temperature":0.0}.
    if (request.max_tokens) out += "\"max_tokens\":" + std::to_string(*request.max_tokens) + ",";
    out += "\"messages\":" + chat_messages_to_value(request.messages);
    out += ",\"model\":";
    append_json_string(out, utf8_lossy(model));
    out += stream ? ",\"stream\":true" : ",\"stream\":false";
    out += ",\"temperature\":" + float_json(request.temperature);
    return out + "}";
}

HttpRequest llm_post_request(const LlmClient& client, std::string body) {
    HttpRequest post;
    post.url = client.base_url + "/chat/completions";
    post.headers = {{"Authorization", "Bearer " + client.api_key}, {"Content-Type", "application/json"}};
    post.body = std::move(body);
    post.body_cap = kLlmAnswerBodyCap;
    return post;
}

Result<ChatReply, LlmError> llm_chat_send(const LlmClient& client, const ChatRequest& request,
                                          std::stop_token stop) {
    return with_retries(
        kLlmMaxAttempts, stop, client.retry_wait, [&](std::size_t n) { return attempt_once(client, request, n, stop); },
        [] { return Result<ChatReply, LlmError>(fail(llm_error(LlmErrorVariant::Stopped))); });
}

// Success means a full round trip: a 2xx answer that parses and has at least one choice. The reply
// text is dropped and may be empty. Retries apply as for any chat, so a failing service can take
// several attempts and waits to report.
Result<void, LlmError> llm_ping(const LlmClient& client, std::stop_token stop) {
    ChatRequest request;
    request.messages.push_back(chat_message_user("ping"));
    request.temperature = 0.0f;
    request.max_tokens = 1;
    FM_TRY_VOID(llm_chat_send(client, request, stop));
    return {};
}

Result<ChatReply, LlmError> llm_response_parse(std::string_view body) {
    auto r = read_response(body);
    if (!r) {
        return fail(llm_error(LlmErrorVariant::InvalidResponse, r.error().text() + "(响应非预期 JSON)"));
    }
    // An empty choices array is well-formed and passes read_response, so it needs its own check
    // before front() is called.
    if (r->contents.empty()) return fail(llm_error(LlmErrorVariant::InvalidResponse, "响应缺少 choices"));
    // Starts from the token counts and adds the first choice's text; further choices are ignored.
    ChatReply reply = r->usage;
    reply.text = text_trim(r->contents.front());
    return reply;
}

LlmError llm_error_classify(std::uint16_t status, std::string_view body) {
    std::string detail = error_detail(body);
    if (status == 400 || status == 413 || status == 422) {
        // The body is searched as well, because the detail may be only the service's message. With
        // {"error":{"message":"bad","code":"context_length_exceeded"}} the detail is "bad" and
        // only the body matches.
        if (llm_context_overflow_match(detail) || llm_context_overflow_match(body)) {
            return llm_error(LlmErrorVariant::ContextTooLong);
        }
        return llm_error(LlmErrorVariant::Rejected, status, std::move(detail));
    }
    if (status == 401 || status == 403) return llm_error(LlmErrorVariant::Unauthorized);
    if (status == 429) return llm_error(LlmErrorVariant::RateLimited);
    // Keeps the status but drops the detail, unlike Rejected and RequestFailed.
    if (status >= 500 && status <= 599) return llm_error(LlmErrorVariant::ServerError, status);
    // Whatever is left, such as 404 or a redirect status, is reported with its detail and not
    // retried.
    return llm_error(LlmErrorVariant::RequestFailed, status, std::move(detail));
}

bool llm_context_overflow_match(std::string_view text) {
    const std::string lower = lower_for_match(text);
    for (std::string_view p : {"context length", "context_length", "maximum context", "too long", "max_tokens"}) {
        if (lower.find(p) != std::string::npos) return true;
    }
    // Both words may stand anywhere and in either order: "input exceeds 4096 tokens" matches here
    // though it contains none of the phrases above.
    return lower.find("token") != std::string::npos && lower.find("exceed") != std::string::npos;
}

LlmError llm_transport_error(const TransportError& failure) {
    if (failure.kind == TransportFailure::Timeout) return llm_error(LlmErrorVariant::Timeout);
    return llm_error(LlmErrorVariant::Network, failure.description);
}

JsonScan<nlohmann::json> llm_json_value(std::string_view text) {
    // The text was made valid UTF-8 when it arrived; its length is bounded by the body's cap.
    return json_text_read<nlohmann::json>(text, JsonLimits{.max_depth = kLlmJsonDepthLimit});
}

// Understands only a count of seconds. A missing header, a date or other text gives nullopt, and
// backoff then uses its own delay.
std::optional<std::chrono::seconds> retry_after_seconds(const HttpHead& head) {
    const std::string* raw = head.header("retry-after");
    if (raw == nullptr) return std::nullopt;
    for (unsigned char c : *raw) {
        // One byte outside tab and printable ASCII discards the whole value.
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    }
    std::string_view v = *raw;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // from_chars accepts no plus sign, so one is removed: "+5" reads as 5 while "++5" fails. A
    // minus sign fails too, because the target is unsigned.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t secs = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), secs);
    // The number must reach the end of the value, so "1.5" or "10 s" is refused instead of being
    // read as 1 or 10.
    if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    // Beyond what a duration holds is as good as forever; the cap applies anyway.
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    // backoff compares these seconds with milliseconds, which multiplies them by 1000; the limit
    // of max / 1000 keeps that product within 64 bits.
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(secs, kMax)));
}

}  // namespace fennimar
