#include "ai/report_stream.h"

#include <nlohmann/json.hpp>

#include "common/text_trim.h"

namespace fennimar {
namespace {

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// What the service put in an error object: its status classified as any failed answer is,
// else its own message.
std::string stream_error(const nlohmann::json& error, std::string_view data) {
    std::optional<long long> status;
    for (const char* key : {"status", "code"}) {
        const auto it = error.find(key);
        if (it != error.end() && it->is_number_integer()) {
            status = it->get<long long>();
            break;
        }
    }
    if (status && *status >= 100 && *status <= 599) {
        return llm_error_display(llm_error_classify(static_cast<std::uint16_t>(*status), data));
    }
    const auto msg = error.find("message");
    if (msg != error.end() && msg->is_string() && !text_trim(msg->get<std::string>()).empty()) {
        return msg->get<std::string>();
    }
    return llm_error_display(llm_error(LlmErrorVariant::InvalidResponse, std::string(data)));
}

}  // namespace

SseLine sse_line_parse(std::string_view line) {
    if (line.size() < 5 || !line.starts_with("data:")) return SseIgnore{};
    const std::string rest = text_trim(line.substr(5));
    if (rest == "[DONE]") return SseDone{};
    const auto json = nlohmann::json::parse(rest, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return SseIgnore{};
    const auto choices = json.find("choices");
    if (choices == json.end()) {
        const auto error = json.find("error");
        if (error != json.end() && error->is_object()) return SseError{stream_error(*error, rest)};
        return SseIgnore{};
    }
    if (!choices->is_array() || choices->empty()) return SseIgnore{};
    const auto& first = (*choices)[0];
    if (!first.is_object()) return SseIgnore{};
    const auto delta = first.find("delta");
    if (delta == first.end() || !delta->is_object()) return SseIgnore{};
    const auto content = delta->find("content");
    if (content == delta->end() || !content->is_string()) return SseIgnore{};
    std::string text = content->get<std::string>();
    if (text.empty()) return SseIgnore{};
    return SsePiece{std::move(text)};
}

Json report_chunk_serialize(std::uint64_t req_id, std::string_view text) {
    Json o = Json::object();
    o["req_id"] = req_id;
    o["text"] = std::string(text);
    return o;
}

Json report_end_serialize(std::uint64_t req_id, const std::string* message) {
    Json o = Json::object();
    o["req_id"] = req_id;
    if (message != nullptr) o["message"] = *message;
    return o;
}

void stream_report_task(ReportServices services, const LlmClient& client, const ChatRequest& request,
                        std::uint64_t req_id, std::stop_token stop) {
    auto post = [&services](std::string_view event, const Json& payload) { services.events.emit_all(event, payload); };

    std::uint16_t status = 0;
    std::string error_body;
    std::string buffer;
    std::optional<std::string> stream_failure;

    HttpSink sink;
    sink.on_head = [&](const HttpHead& head) { status = head.status; };
    sink.on_body = [&](std::string_view piece) -> bool {
        if (status < 200 || status > 299) {
            error_body.append(piece);
            return true;
        }
        // Lines are cut on raw bytes first, so a character split across pieces is whole again.
        buffer.append(piece);
        std::size_t start = 0;
        bool go_on = true;
        for (std::size_t lf; go_on && (lf = buffer.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string line = utf8_lossy(std::string_view(buffer).substr(start, lf - start));
            while (!line.empty() && ascii_space(line.back())) line.pop_back();
            SseLine parsed = sse_line_parse(line);
            if (auto* p = std::get_if<SsePiece>(&parsed)) {
                if (stop.stop_requested()) return false;
                post(kReportChunkEvent, report_chunk_serialize(req_id, p->text));
            } else if (std::holds_alternative<SseDone>(parsed)) {
                go_on = false;
            } else if (auto* e = std::get_if<SseError>(&parsed)) {
                stream_failure = std::move(e->message);
                go_on = false;
            }
        }
        if (!go_on) return false;
        buffer.erase(0, start);
        return true;
    };

    const HttpPost post_request = llm_post_request(client, llm_request_body(client.model, request, true));
    const auto sent = http_post(client.http.with_timeout(kReportStreamTimeout), post_request, sink, stop);

    // A cancelled report says nothing more; a stop shows up as a transfer failure here.
    if (!stop.stop_requested()) {
        std::optional<std::string> failure;
        if (!sent) {
            failure = llm_error_display(llm_transport_error(sent.error()));
        } else if (status < 200 || status > 299) {
            failure = llm_error_display(llm_error_classify(status, utf8_lossy(error_body)));
        } else {
            failure = std::move(stream_failure);
        }
        if (failure) {
            post(kReportErrorEvent, report_end_serialize(req_id, &*failure));
        } else {
            post(kReportDoneEvent, report_end_serialize(req_id));
        }
    }

    std::lock_guard lock(services.ctx.mu);
    if (services.ctx.running && services.ctx.running->req_id == req_id) services.ctx.running.reset();
}

}  // namespace fennimar
