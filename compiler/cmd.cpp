// The current statement and the compiler's placeholder statement.
#include "compiler/cmd.h"

CMD cmd_compiling{};
CMD *cmd_current = &cmd_compiling;
