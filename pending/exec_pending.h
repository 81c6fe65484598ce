// Declarations of routines of modules that have not landed yet, under the
// names those modules give them; the stand-ins are in exec_pending.cpp.
// Each goes when its module lands.
#pragma once
#include <cstdint>

struct STR;

#include "values/search.h"
#include "values/stack_guard.h"
