/*
 * Forwards events to the sink directly on the main thread and through a posted closure from any
 * other.
 */
#include "runtime/emitter.h"

#include <string>

#include "common/main_thread_mark.h"

namespace fennimar {

void MainThreadEmitter::emit_all(std::string_view event, const Json& payload) {
    if (is_main_thread()) return sink_.emit_all(event, payload);
    // The closure owns copies because the caller's views may be gone when it runs; it refers to
    // the sink itself, not to this emitter.
    main_.post([&sink = sink_, event = std::string(event), payload] {
        sink.emit_all(event, payload);
    });
}

void MainThreadEmitter::emit_to(std::string_view label, std::string_view event,
                                const Json& payload) {
    if (is_main_thread()) return sink_.emit_to(label, event, payload);
    main_.post([&sink = sink_, label = std::string(label), event = std::string(event), payload] {
        sink.emit_to(label, event, payload);
    });
}

}  // namespace fennimar
