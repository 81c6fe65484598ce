// Declarations of routines and state that other modules provide but have
// not landed yet. Each goes to its module's header when that lands, and this
// file goes away.
#pragma once
#include <cstdint>

struct STR;

