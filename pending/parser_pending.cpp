// Stand-ins for what the parser driver calls in modules not built yet. Each
// goes when the real one lands. They are weak, so a real definition
// elsewhere in the core wins without a clash at link time.
#define PENDING __attribute__((weak))
#include <cstdio>

#include "compiler/parse.h"
#include "compiler/toke.h"

// Replaced by the tokenizer: no text, so end of input at once.
PENDING TOKEN_VALUE lex_value;
PENDING int lex_next_token() { return 0; }

// Replaced by the compile-error reporter, which adds the position, the
// following tokens and the error count.
PENDING void parse_report_error(const char *message) {
    std::fprintf(stderr, "%s\n", message);
}
