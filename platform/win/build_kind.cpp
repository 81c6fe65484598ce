/*
 * Answers 'W', by which signal.cpp leaves SIGINT to the console.
 */
#include "platform/platform.h"
char plat_build_kind() { return 'W'; }
