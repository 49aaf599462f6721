#pragma once
// The client of an OpenAI-compatible chat-completion service: one configured connection (base
// URL, model, key), the request body, one call with its retries, the strict reading of the
// answer and the classification of failures. Every provider type is spoken to the same way.
//
// The streamed report reuses the pieces: llm_request_body with stream on, llm_post_request
// for the POST itself (with http_send and a sink of its own), llm_error_classify for a failed
// status and llm_transport_error for a failed transfer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/json_reader.h"
#include "ai/llm_error.h"
#include "common/json_scan.h"
#include "common/result.h"
#include "net/http_client.h"
#include "net/retry.h"

namespace fennimar {

inline constexpr std::chrono::seconds kLlmRequestTimeout{60};
// A Retry-After longer than this is waited for this long only: a service cannot park a command
// (or the summary job) for hours.
inline constexpr std::chrono::seconds kRetryAfterCap{60};
inline constexpr std::size_t kLlmMaxAttempts = 3;
// An answer of max_tokens 2000 is a few tens of KiB even with every character escaped, and a
// stream of it a few hundred; this leaves room for services that add reasoning text. A service
// that sends without end costs this much memory at most.
inline constexpr std::size_t kLlmAnswerBodyCap = 8 * 1024 * 1024;
// An error answer is read this far: its message and the start of its body are all it shows.
inline constexpr std::size_t kLlmErrorBodyCap = 64 * 1024;

struct LlmClient {
    std::string base_url;  // trimmed, without trailing "/"
    std::string model;     // trimmed
    std::string api_key;   // trimmed
    HttpClient http;       // the program's one client, 60 s total per request
    RetryWait retry_wait;  // sleeps, ending early on a stop request
};

struct ChatMessage {
    std::string role;  // "system" or "user"
    std::string content;
};

ChatMessage chat_message_system(std::string content);
ChatMessage chat_message_user(std::string content);

struct ChatRequest {
    std::vector<ChatMessage> messages;
    std::optional<std::uint32_t> max_tokens;
    float temperature = 0.0f;
};

struct ChatReply {
    std::string text;  // the first choice's content, trimmed
    std::optional<std::uint32_t> prompt_tokens;
    std::optional<std::uint32_t> completion_tokens;
};

// What is wrong with a trimmed base URL and key that every request would carry, or none: a
// control character in either (the key travels as a header value, so a line break would add
// header lines; a NUL would cut the URL), or a user name or password inside the URL (it would
// be stored in the clear, shown in the provider list and in error texts).
std::optional<std::string> llm_settings_problem(std::string_view base_url, std::string_view api_key);

// Checks and trims the three settings; makes no request. Requests go through `http` (the
// program's one client) with the model calls' time-out.
Result<LlmClient, LlmError> llm_client_new(const HttpClient& http, std::string_view base_url,
                                           std::string_view model, std::string_view api_key);

// The compact request body, members in name order: max_tokens (when set), messages, model,
// stream, temperature (the 32-bit value widened and written shortest: 0.2 -> 0.20000000298023224).
std::string llm_request_body(std::string_view model, const ChatRequest& request, bool stream = false);
// [{"content":...,"role":...},...]
std::string chat_messages_to_value(const std::vector<ChatMessage>& messages);

// The POST of one request: URL, bearer key, JSON content type, the body, the answer's cap.
HttpRequest llm_post_request(const LlmClient& client, std::string body);

// One call with its retries (at most three attempts; rate limits, server errors, time-outs and
// network failures are retried after 500 ms and 1000 ms, or the answer's longer Retry-After,
// capped at kRetryAfterCap). Blocks the calling task; a
// stop request ends it at once as Stopped, whatever the attempts before it met.
Result<ChatReply, LlmError> llm_chat_send(const LlmClient& client, const ChatRequest& request,
                                          std::stop_token stop = {});
inline Result<ChatReply, LlmError> llm_chat(const LlmClient& client, const ChatRequest& request,
                                            std::stop_token stop = {}) {
    return llm_chat_send(client, request, stop);
}
// One user message "ping", temperature 0, max_tokens 1; any reply is success.
Result<void, LlmError> llm_ping(const LlmClient& client, std::stop_token stop = {});

// A 2xx body as a reply, or InvalidResponse.
Result<ChatReply, LlmError> llm_response_parse(std::string_view body);
// A non-2xx status with its body.
LlmError llm_error_classify(std::uint16_t status, std::string_view body);
bool llm_context_overflow_match(std::string_view text);
LlmError llm_transport_error(const TransportError& failure);
// A service's JSON text (an error answer, a streamed line) as a value, read by the common reader
// within kLlmJsonDepthLimit.
JsonScan<nlohmann::json> llm_json_value(std::string_view text);
// The first Retry-After header as whole seconds (digits with an optional "+"), or none.
std::optional<std::chrono::seconds> retry_after_seconds(const HttpHead& head);

}  // namespace fennimar
