// Declarations of functions whose module headers have not landed yet. Each
// goes when its header does: mg_set to values/magic.h.
#pragma once

struct STR;

void mg_set(STR *magic, STR *value);
