/*
 * Lets a test look at the host and act as the window system or the panel. Each route checks the
 * token, turns JSON into a typed event and hands it to the TestDoor, which passes it on; no state
 * is kept here. The tables translate the names used in requests, and a name missing from them is
 * answered with 400.
 */
#include "platform/headless/test_controls.h"

#include <map>

namespace fennimar {
namespace {

using nlohmann::json;

const std::map<std::string, WindowEventKind> kWindowEventKinds = {
    {"close-requested", WindowEventKind::CloseRequested},
    {"moved", WindowEventKind::Moved},
    {"resized", WindowEventKind::Resized},
    {"focus-gained", WindowEventKind::FocusGained},
    {"focus-lost", WindowEventKind::FocusLost}};

const std::map<std::string, TrayEventKind> kTrayEventKinds = {
    {"click", TrayEventKind::Click}, {"double-click", TrayEventKind::DoubleClick},
    {"enter", TrayEventKind::Enter}, {"move", TrayEventKind::Move},
    {"leave", TrayEventKind::Leave}};

const std::map<std::string, TrayButton> kTrayButtons = {
    {"left", TrayButton::Left}, {"right", TrayButton::Right}, {"middle", TrayButton::Middle}};

}  // namespace

void test_controls_add(httplib::Server& server, LoopbackGate& gate, TestDoor& door) {
    // Shared by the three POST routes. It holds the gate by reference, so the gate must outlive
    // the server's routes.
    auto token_header = [&gate](const httplib::Request& req) {
        return gate.authorized(req, req.get_header_value("X-Fm-Token"));
    };

    // Takes the token from the query rather than a header, so the record can be fetched by a plain
    // address.
    server.Get("/__fm/test/windows", [&gate, &door](const httplib::Request& req,
                                                   httplib::Response& res) {
        if (!gate.authorized(req, req.get_param_value("token"))) {
            res.status = 403;
            return;
        }
        res.set_content(door.windows_record().dump(), "application/json");
    });

    gate.post(server, "/__fm/test/emit", token_header,
              [&door](const httplib::Request&, httplib::Response& res, const std::string& text) {
                  // Parsed keeping member order, as a payload built natively would be sent.
                  Json body = Json::parse(text, nullptr, false);
                  // Parsing is told not to throw: broken text gives a discarded value, which is
                  // not an object, and so ends here together with arrays and plain values.
                  if (!body.is_object() || !body.contains("event") || !body["event"].is_string()) {
                      res.status = 403;
                      return;
                  }
                  // Stays empty when the label is absent or not a string, and the event then goes
                  // to every window.
                  std::optional<std::string> label;
                  if (body.contains("label") && body["label"].is_string())
                      label = body["label"].get<std::string>();
                  // A missing payload is sent as null, so listeners find the member either way.
                  door.send_event(std::move(label), body["event"].get<std::string>(),
                                  body.value("payload", Json(nullptr)));
                  res.set_content("null", "application/json");
              });

    gate.post(
        server, "/__fm/test/window-event", token_header,
        [&door](const httplib::Request&, httplib::Response& res, const std::string& text) {
            json body = json::parse(text, nullptr, false);
            // The label is checked before the kind: an unknown window gives 403, an unknown kind
            // for a known window 400.
            if (!body.is_object() || !door.knows(body.value("label", std::string()))) {
                res.status = 403;
                return;
            }
            auto kind = kWindowEventKinds.find(body.value("kind", std::string()));
            if (kind == kWindowEventKinds.end()) {
                res.status = 400;
                return;
            }
            // Missing numbers count as 0, whatever the kind: {"label": "main", "kind": "moved",
            // "x": 30} gives position 30, 0 and size 0, 0. The reply below means that the event
            // was handed over, not that it has been handled.
            door.window_system_event(
                WindowEvent{.label = body["label"],
                            .kind = kind->second,
                            .position = {body.value("x", 0), body.value("y", 0)},
                            .size = {body.value("width", 0), body.value("height", 0)}});
            res.set_content("null", "application/json");
        });

    // A click on the notification-area icon, as a panel reports it.
    gate.post(server, "/__fm/test/tray", token_header,
              [&door](const httplib::Request&, httplib::Response& res, const std::string& text) {
                  json body = json::parse(text, nullptr, false);
                  if (!body.is_object()) {
                      res.status = 403;
                      return;
                  }
                  // Every member has a default, so {} is a complete request: the left button
                  // released in a click at 0, 0.
                  auto kind = kTrayEventKinds.find(body.value("kind", std::string("click")));
                  auto button = kTrayButtons.find(body.value("button", std::string("left")));
                  if (kind == kTrayEventKinds.end() || button == kTrayButtons.end()) {
                      res.status = 400;
                      return;
                  }
                  // Only "down" counts as pressed; any other state text is taken as up, without an
                  // error.
                  door.tray_click(TrayEvent{
                      kind->second, button->second,
                      body.value("state", std::string("up")) == "down" ? TrayButtonState::Down
                                                                       : TrayButtonState::Up,
                      body.value("x", 0.0), body.value("y", 0.0)});
                  res.set_content("null", "application/json");
              });
}

}  // namespace fennimar
