// SPAT: one search pattern, carried for every user (match, substitution,
// split). Every SPAT is put at the head of the pattern list of the package
// it was compiled in, which `reset` walks.
#pragma once
#include <cstdint>

struct STR;
struct EXPR;
struct REGEXP;

struct SPAT {
    SPAT *next;
    REGEXP *regexp;       // NULL for a run-time pattern until it first runs
    EXPR *replacement;    // s///: the replacement; split: the target array's ITEM
    EXPR *runtime_expr;   // run-time pattern: ITEM with an A_DOUBLEQUOTE operand
    STR *short_str;       // short-cut string; its counter starts at 100
    uint16_t flags;
    uint16_t short_len;   // literal prefix length (widened from 8 bits)
};

enum : uint16_t {
    SPAT_USED = 0x001,
    SPAT_ONCE = 0x002,        // ?...?; on split: fields go to the target array
    SPAT_SCAN_FIRST = 0x004,  // short-cut may stand anywhere in the subject
    SPAT_ALL_LITERAL = 0x008,
    SPAT_AWK_SPLIT = 0x010,
    SPAT_FOLD = 0x020,
    SPAT_CONST_REPL = 0x040,
    SPAT_KEEP = 0x080,        // /o
    SPAT_GLOBAL = 0x100,
};

// Translation-table entries beside 0..255.
enum : int16_t { TR_KEEP = -1, TR_DELETE = -2 };
// Option bits in the TRANS node's operand 2 number.
enum : int16_t { TR_SQUEEZE = 1, TR_DELETE_OPT = 2 };

void spat_literal_prefix(SPAT *sp, const char *text, uint32_t length);
void spat_pick_shortcut(SPAT *sp);
