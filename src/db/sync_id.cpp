/*
 * Draws random row ids from libuuid and returns them as text.
 */
#include "db/sync_id.h"

#include <uuid/uuid.h>

namespace fennimar {

std::string sync_id_new() {
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters plus the closing NUL.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

}  // namespace fennimar
