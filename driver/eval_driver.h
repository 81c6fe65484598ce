// The eval, require and do driver: compiles a text or a file at run time and
// runs it, or runs an already compiled block, inside an "_EVAL_" frame that
// catches fatal errors into $@. (eval_text_or_file and eval_block_run are
// declared with the other operator routines in exec/run/eval.h.)
#pragma once
#include <cstdint>

struct ARRAY;
struct CMD;
struct STR;

// Stores the text's lines as elements 1, 2, ... of the array, each a new
// STR with its newline (the last piece without one when the text does not
// end in a newline).
void eval_lines_to_debugger(ARRAY *lines, STR *text);

