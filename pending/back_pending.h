// Declarations of functions of modules that have not landed yet, under the
// names those modules will give them; the stand-ins are in
// back_pending.cpp. Each goes when its module lands.
#pragma once
#include <cstdint>

#include "compiler/error.h"
#include "values/messages.h"
#include "values/search.h"
#include "regex/regexp.h"

struct STR;
struct REGEXP;

// Whether a value's text looks like a number (exec, file and handle
// operators).
int str_is_numeric(STR *s);
