// Stand-ins for what the operators of exec/sprintf.cpp and exec/pack.cpp
// use from modules not built yet. Each goes when the real one lands:
// the result stack to exec/eval.cpp. They are weak, so a real definition wins.
#define PENDING __attribute__((weak))

#include "exec/eval.h"
#include "values/array.h"
#include "values/stab.h"

PENDING ARRAY *stack;

