// Declarations of functions whose module headers have not landed yet. Each
// goes when its header does: err_fatal to values/messages.h, mg_set to
// values/magic.h.
#pragma once

struct STR;

[[noreturn]] void err_fatal(const char *format, ...);
void mg_set(STR *magic, STR *value);
