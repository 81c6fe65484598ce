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

