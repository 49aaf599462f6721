#pragma once
// The streamed weekly report: one task per report that posts the model's answer piece by piece
// as "report://chunk" and ends with "report://done" or "report://error" (nothing after a cancel).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "ai/chat_client.h"
#include "ai/report_ctx.h"
#include "common/json.h"
#include "runtime/emitter.h"
#include "runtime/main_thread.h"

namespace fennimar {

inline constexpr std::chrono::seconds kReportStreamTimeout{300};

inline constexpr std::string_view kReportChunkEvent = "report://chunk";
inline constexpr std::string_view kReportDoneEvent = "report://done";
inline constexpr std::string_view kReportErrorEvent = "report://error";

// The meaning of one streamed line.
struct SseIgnore {};
struct SseDone {};
struct SsePiece {
    std::string text;
};
// A "data:" line that carries an error object instead of choices: the service gave up
// mid-stream. `message` is what "report://error" carries: the object's own message, or the
// client's text for a status inside it.
struct SseError {
    std::string message;
};
using SseLine = std::variant<SseIgnore, SseDone, SsePiece, SseError>;

// One line, trailing white space already removed.
SseLine sse_line_parse(std::string_view line);

Json report_chunk_serialize(std::uint64_t req_id, std::string_view text);
// {req_id} for done, {req_id, message} for an error.
Json report_end_serialize(std::uint64_t req_id, const std::string* message = nullptr);

// Pieces that arrive closer together than this reach the pages as one chunk event.
inline constexpr std::chrono::milliseconds kReportChunkInterval{16};
// A stream that sends nothing for this long is dead.
inline constexpr std::chrono::seconds kReportIdleTimeout{120};

struct ReportServices {
    Emitter& events;  // called on the main thread only
    MainThread& main;
    ReportCtx& ctx;
    // The report's cancel flag, read on the main thread when each event is delivered.
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

// The body of the report task. Events reach the main thread in stream order, the text of the
// pieces joined into at most one chunk event per kReportChunkInterval; once a stop is requested
// nothing more is posted, and nothing is delivered after the cancel flag is set. Empties the
// slot when it still holds `req_id`.
void stream_report_task(ReportServices services, const LlmClient& client, const ChatRequest& request,
                        std::uint64_t req_id, std::stop_token stop);

}  // namespace fennimar
