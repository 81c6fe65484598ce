// The current statement and the compiler's placeholder statement.
#include "compiler/tree/cmd.h"
#include "values/messages.h"

CMD cmd_compiling{};
CMD *cmd_current = &cmd_compiling;

uint16_t cmd_current_position(STAB **file) {
    if (!cmd_current || !cmd_current->line) return 0;
    *file = cmd_current->file;
    return cmd_current->line;
}
