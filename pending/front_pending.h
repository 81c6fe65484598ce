// Declarations of functions and state of modules that have not landed yet,
// under the names those modules will give them. This header goes when they
// land; the tokenizer then includes their headers instead.
#pragma once
#include <cstdint>
#include <cstdio>

#include "values/messages.h"
#include "values/util.h"
#include "values/search.h"
#include "regex/regexp.h"

struct STR;
struct SPAT;
struct ARRAY;
struct HASH;
struct IOREC;
struct REGEXP;

