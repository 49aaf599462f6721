#include "ipc/invoke.h"

namespace fennimar {

void commands_register_all(CommandRegistry& registry) {
    (void)registry;
}

}  // namespace fennimar
