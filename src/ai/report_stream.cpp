#include "ai/report_stream.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/tasks.h"
#include "common/text_trim.h"
#include "common/utf8.h"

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
    const auto read = llm_json_value(rest);
    if (!read && read.error().fault == JsonFault::TooDeep) {
        return SseError{llm_error_display(llm_error(LlmErrorVariant::InvalidResponse,
                                                    "JSON 嵌套超过 " + std::to_string(kLlmJsonDepthLimit) + " 层"))};
    }
    if (!read || !read->is_object()) return SseIgnore{};
    const nlohmann::json& json = *read;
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

namespace {

// The report's events on their way to the main thread. Chunk text waits here until a delivery
// takes all of it, and at most one delivery is queued at a time, so a flood of pieces costs one
// growing text instead of a queue of events. Every delivery checks the cancel flag on the main
// thread, where the cancel is made.
class ReportOutbox {
  public:
    ReportOutbox(const ReportServices& services, std::uint64_t req_id) : services_(services), req_id_(req_id) {
        if (!services_.cancelled) services_.cancelled = std::make_shared<const std::atomic<bool>>(false);
    }

    void add(std::string_view text) {
        std::lock_guard lock(state_->mu);
        state_->pending.append(text);
    }

    // Queues a delivery of the waiting text unless one is queued already.
    void flush() {
        {
            std::lock_guard lock(state_->mu);
            if (state_->pending.empty() || state_->queued) return;
            state_->queued = true;
        }
        services_.main.post([state = state_, events = &services_.events, cancelled = services_.cancelled, id = req_id_] {
            deliver_chunk(*state, *events, *cancelled, id);
        });
    }

    // The waiting text, then the end event, behind everything posted before.
    void finish(std::string_view event, Json payload) {
        services_.main.post([state = state_, events = &services_.events, cancelled = services_.cancelled, id = req_id_,
                             event = std::string(event), payload = std::move(payload)] {
            deliver_chunk(*state, *events, *cancelled, id);
            if (!cancelled->load()) events->emit_all(event, payload);
        });
    }

  private:
    struct State {
        std::mutex mu;
        std::string pending;
        bool queued = false;
    };

    static void deliver_chunk(State& state, Emitter& events, const std::atomic<bool>& cancelled, std::uint64_t id) {
        std::string text;
        {
            std::lock_guard lock(state.mu);
            text.swap(state.pending);
            state.queued = false;
        }
        if (!text.empty() && !cancelled.load()) events.emit_all(kReportChunkEvent, report_chunk_serialize(id, text));
    }

    ReportServices services_;
    std::uint64_t req_id_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Lines of the stream, cut on raw bytes (so a character split across pieces is whole again)
// and searched for once each: a stream without line feeds costs what it sends, not its square.
class LineSplitter {
  public:
    // Calls `line` for every complete line, trailing white space removed, until it answers false.
    template <class F>
    bool feed(std::string_view piece, F&& line) {
        std::size_t from = buffer_.size();
        buffer_.append(piece);
        std::size_t start = 0;
        for (std::size_t lf; (lf = buffer_.find('\n', from)) != std::string::npos; from = start) {
            std::string text = utf8_lossy(std::string_view(buffer_).substr(start, lf - start));
            while (!text.empty() && ascii_space(text.back())) text.pop_back();
            start = lf + 1;
            if (!line(text)) return false;
        }
        buffer_.erase(0, start);
        return true;
    }

  private:
    std::string buffer_;
};

}  // namespace

void stream_report_task(ReportServices services, const LlmClient& client, const ChatRequest& request,
                        std::uint64_t req_id, std::stop_token stop) {
    ReportOutbox outbox(services, req_id);
    std::uint16_t status = 0;
    std::string error_body;
    LineSplitter lines;
    std::optional<std::string> stream_failure;

    HttpSink sink;
    sink.on_head = [&](const HttpHead& head) { status = head.status; };
    sink.on_body = [&](std::string_view piece) -> bool {
        if (stop.stop_requested()) return false;
        if (status < 200 || status > 299) {
            // The error text needs the start of the body only.
            error_body.append(piece.substr(0, kLlmErrorBodyCap - std::min(kLlmErrorBodyCap, error_body.size())));
            return error_body.size() < kLlmErrorBodyCap;
        }
        return lines.feed(piece, [&](const std::string& line) {
            SseLine parsed = sse_line_parse(line);
            if (auto* p = std::get_if<SsePiece>(&parsed)) {
                outbox.add(p->text);
                return true;
            }
            if (auto* e = std::get_if<SseError>(&parsed)) {
                stream_failure = std::move(e->message);
                return false;
            }
            return !std::holds_alternative<SseDone>(parsed);
        });
    };

    // Joins the pieces of each interval into one delivery while the transfer runs.
    std::jthread ticker([&outbox, stop](std::stop_token ticking) {
        while (sleep_for(ticking, kReportChunkInterval)) {
            if (!stop.stop_requested()) outbox.flush();
        }
    });

    const HttpRequest post_request = llm_post_request(client, llm_request_body(client.model, request, true));
    const HttpClient http = client.http.with_timeout(kReportStreamTimeout).with_idle_timeout(kReportIdleTimeout);
    const auto sent = http_send(http, post_request, sink, stop);
    ticker.request_stop();
    ticker.join();

    // A cancelled report says nothing more.
    const bool cancelled = stop.stop_requested() || (!sent && is_stopped(sent.error()));
    if (!cancelled) {
        std::optional<std::string> failure;
        if (!sent) {
            failure = llm_error_display(llm_transport_error(std::get<TransportError>(sent.error())));
        } else if (status < 200 || status > 299) {
            failure = llm_error_display(llm_error_classify(status, utf8_lossy(error_body)));
        } else {
            failure = std::move(stream_failure);
        }
        if (failure) {
            outbox.finish(kReportErrorEvent, report_end_serialize(req_id, &*failure));
        } else {
            outbox.finish(kReportDoneEvent, report_end_serialize(req_id));
        }
    }

    std::lock_guard lock(services.ctx.mu);
    if (services.ctx.running && services.ctx.running->req_id == req_id) services.ctx.running.reset();
}

}  // namespace fennimar
