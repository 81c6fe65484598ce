// Stand-in for what the operators of exec/sprintf.cpp and exec/pack.cpp
// use from a module not built yet: the result stack, which goes to
// exec/eval.cpp. It is weak, so the real definition wins.
#include "exec/eval.h"
#include "values/array.h"

__attribute__((weak)) ARRAY *stack;
