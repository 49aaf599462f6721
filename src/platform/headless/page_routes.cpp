/*
 * Connects pages to the host over HTTP. A page posts a call, and its server thread waits while the
 * door has the main thread work out the answer. Events go the other way: publish() puts a ready
 * frame in the queue of each matching subscriber, and that subscriber's own server thread writes
 * it out. One mutex guards the subscriber list, the queues and the stop flag.
 */
#include "platform/headless/page_routes.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "platform/asset_lookup.h"
#include "platform/page_bridge.h"

namespace fennimar {


// The frame is built once, outside the lock, and copied to each match: two pages open under one
// label both get it. The blank line at its end is what closes a server-sent event.
void EventStreams::publish(std::optional<std::string_view> label, std::string_view event,
                           const Json& payload) {
    std::string frame = "data: " + json_dump(Json{{"event", event}, {"payload", payload}}) + "\n\n";
    std::lock_guard lock(mu_);
    for (auto& s : subscribers_)
        if (!label || s->label == *label) s->pending.push_back(frame);
    cv_.notify_all();
}

void EventStreams::open(std::string label, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    sub->label = std::move(label);
    {
        // Subscribed before the response starts, so an event published in between waits in pending
        // and follows the greeting.
        std::lock_guard lock(mu_);
        subscribers_.push_back(sub);
        // Under the lock: the host hears opens and closes in the order they happened.
        if (count(sub->label) == 1) listening_(sub->label, true);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](size_t, httplib::DataSink& sink) {
            std::unique_lock lock(mu_);
            // The first call writes at once instead of waiting for an event, so the client sees
            // the stream open without delay.
            if (!sub->greeted) {
                sub->greeted = true;
                lock.unlock();
                std::string hello = ": open\n\n";
                return sink.write(hello.data(), hello.size());
            }
            // The HTTP library calls this provider again after each true. Ten quiet seconds
            // produce a ping, a comment line that browsers ignore; its failed write is how a
            // vanished client gets noticed.
            cv_.wait_for(lock, std::chrono::seconds(10),
                         [&] { return !sub->pending.empty() || stopping_; });
            if (stopping_) return false;
            std::deque<std::string> frames;
            // Taken out under the lock and written without it, so a slow client does not hold up
            // publish() or the other streams.
            frames.swap(sub->pending);
            lock.unlock();
            if (frames.empty()) frames.push_back(": ping\n\n");
            for (const auto& f : frames)
                if (!sink.write(f.data(), f.size())) return false;
            return true;
        },
        [this, sub](bool) {
            std::lock_guard lock(mu_);
            subscribers_.remove(sub);
            // If a reloaded page opens its new stream before the old one ends, the count goes 1,
            // 2, 1 and neither change is reported.
            if (count(sub->label) == 0) listening_(sub->label, false);
        });
}

std::size_t EventStreams::count(const std::string& label) const {
    return static_cast<std::size_t>(
        std::ranges::count_if(subscribers_, [&](const auto& s) { return s->label == label; }));
}

void EventStreams::close_all() {
    std::lock_guard lock(mu_);
    // Checked before the queue, so frames still pending are not sent.
    stopping_ = true;
    cv_.notify_all();
}

void page_routes_add(httplib::Server& server, LoopbackGate& gate, EventStreams& streams,
                     PageDoor& door) {
    gate.post(
        server, "/__fm/invoke",
        [&gate, &door](const httplib::Request& req) {
            return gate.authorized(req, req.get_header_value("X-Fm-Token")) &&
                   door.knows(req.get_header_value("X-Fm-Label"));
        },
        [&door](const httplib::Request& req, httplib::Response& res, const std::string& body) {
            // Shared with the reply, so that an answer arriving after this handler has given up
            // still finds a live promise.
            auto answer = std::make_shared<std::promise<std::string>>();
            auto future = answer->get_future();
            door.call(req.get_header_value("X-Fm-Label"), body,
                      [answer](bool ok, Json value) {
                          answer->set_value(page_reply_text(ok, value));
                      });
            // Bounded by the host's life: at exit a call still waiting (a task that did not hear
            // its stop in time) lets the server stop instead of holding it.
            std::string text;
            // An answer ends the wait at once; the 50 ms only bound how late closing() is noticed.
            // A call whose task the ending loop dropped leaves this way too.
            while (future.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
                if (door.closing()) {
                    text = page_reply_text(false, Json("the program is closing"));
                    break;
                }
            }
            // A reply text is never empty, as it holds at least the envelope, so empty means that
            // the loop ended with an answer.
            if (text.empty()) {
                try {
                    text = future.get();
                } catch (const std::future_error&) {
                    text = page_reply_text(false, Json("command ended without an answer"));
                }
            }
            res.set_content(text, "application/json; charset=utf-8");
        });

    // The token and label come in the query because a browser's EventSource cannot set request
    // headers.
    server.Get("/__fm/events",
               [&gate, &streams, &door](const httplib::Request& req, httplib::Response& res) {
                   std::string label = req.get_param_value("label");
                   if (!gate.authorized(req, req.get_param_value("token")) || !door.knows(label)) {
                       res.status = 403;
                       return;
                   }
                   streams.open(std::move(label), res);
               });

    // Every other path is a page or one of its files (an unknown one is the main page).
    server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        AssetAnswer a = asset_lookup(req.path);
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::string(a.bytes), std::string(a.content_type));
    });
}

}  // namespace fennimar
