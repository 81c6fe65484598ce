// Functions of modules that have not landed yet, under the names those
// modules give them. Each declaration goes when its module's header exists;
// the stand-in definitions are in found_pending.cpp.
#pragma once

struct STR;

