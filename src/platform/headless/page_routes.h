#pragma once
// What the pages of the test host reach over HTTP: their files, the command door and one
// event stream per page.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/headless/gate.h"
#include "runtime/shell.h"

namespace fennimar {

// What the page routes need of the host; called on the server's threads.
class PageDoor {
  public:
    virtual ~PageDoor() = default;
    virtual bool knows(std::string_view label) const = 0;
    // Runs a page's call on the main thread; reply is called once, from any thread.
    // message: the call's text, unparsed.
    virtual void call(std::string label, std::string message, Reply reply) = 0;
    // True once the loop has ended: a call still waiting then gets no answer.
    virtual bool closing() const = 0;
};

// The open event streams, one per page. Every method may be called from any thread.
class EventStreams {
  public:
    // Told, in order, when a label's first stream opens (true: its page is ready for events,
    // which can reach it only after its modules' code has run) and when its last one closes
    // (false: a new document of it will open one again).
    using Listening = std::function<void(const std::string& label, bool on)>;
    explicit EventStreams(Listening listening) : listening_(std::move(listening)) {}

    // To the pages of one label, or of every label.
    void publish(std::optional<std::string_view> label, std::string_view event,
                 const Json& payload);
    // Makes the response a server-sent event stream for the page of this label.
    void open(std::string label, httplib::Response& res);
    // Ends every stream, for the server to stop.
    void close_all();

  private:
    std::size_t count(const std::string& label) const;  // under mu_

    struct Subscriber {
        std::string label;
        std::deque<std::string> pending;
        bool greeted = false;
    };
    std::mutex mu_;
    std::condition_variable cv_;
    std::list<std::shared_ptr<Subscriber>> subscribers_;
    bool stopping_ = false;
    Listening listening_;
};

// Add these last: the page files answer every GET path no route before them took.
void page_routes_add(httplib::Server& server, LoopbackGate& gate, EventStreams& streams,
                     PageDoor& door);

}  // namespace fennimar
