// Stand-ins for state of modules not built yet that start-up sets. Each
// goes when the real one lands.
#include "exec/eval.h"

// Replaced by the file and handle operators: the name of the last status
// lookup, which start-up makes.
STR *io_stat_name = nullptr;
