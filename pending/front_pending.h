// Declarations of functions and state of modules that have not landed yet,
// under the names those modules will give them. This header goes when they
// land; the tokenizer then includes their headers instead.
#pragma once
#include <cstdint>
#include <cstdio>

#include "values/messages.h"
#include "values/util.h"

struct STR;
struct SPAT;
struct ARRAY;
struct HASH;
struct IOREC;
struct REGEXP;

// Constant-string search.
char *text_dup(const char *text);
void bm_build(STR *s, int fold);

// Pattern compiler: the header fields the scanners read.
REGEXP *rx_compile(char *text, char *end, int fold);
STR *rx_start_string(REGEXP *r);
STR **rx_must_string(REGEXP *r);
bool rx_anchored(REGEXP *r);
