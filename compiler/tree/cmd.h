// CMD: a statement node. A compiled script is a chain of statements linked
// by `next`; blocks, loop bodies and branches are chains hung from u1/u2.
// While a chain is built it is handed around by its last statement, and
// every statement's `head` names the chain's first one.
#pragma once
#include <cstdint>

struct STR;
struct STAB;
struct SPAT;
struct EXPR;
struct HASH;
struct CMD;

// Statement types.
enum : uint8_t {
    CT_NONE = 0,      // never built; the executor reports it as corrupt
    CT_IF = 1,
    CT_ELSE = 2,
    CT_WHILE = 3,
    CT_BLOCK = 4,
    CT_EXPR_CMD = 5,
    CT_JUMP = 6,
    CT_ELSIF = 7,     // only while parsing
    CT_CHAR_SWITCH = 8,
    CT_NUM_SWITCH = 9,
};

// Flag bits.
enum : uint16_t {
    CF_KIND_MASK = 0x003F,  // short-cut kind
    CF_NEGATED = 0x0040,    // invert the raw short-cut test
    CF_MISS_DECIDES = 0x0080,
    CF_HIT_DECIDES = 0x0100,
    CF_HAS_COND = 0x0200,
    CF_MODIFIER_LOOP = 0x0400,
    CF_INVERT = 0x0800,     // unless, until, a stripped `!`
    CF_ON_LOOP_STACK = 0x1000,
    CF_FLIP_FLOP = 0x2000,
    CF_LAST_OF_BLOCK = 0x4000,
    CF_DEBUG_HOOK = 0x8000,
};

// Short-cut kinds (low 6 bits of flags).
constexpr uint16_t SC_CONST_FALSE = 0;
constexpr uint16_t SC_NONE = 0;            // no short-cut chosen: the kind bits clear, and with
                                           // no decide bit the condition is evaluated
constexpr uint16_t SC_CONST_TRUE = 1;
constexpr uint16_t SC_VAR_TRUTH = 2;
constexpr uint16_t SC_PREFIX_MATCH = 3;
constexpr uint16_t SC_STRING_EQUAL = 4;
constexpr uint16_t SC_SUBSTRING_MATCH = 5;
constexpr uint16_t SC_READ_LINE = 6;
constexpr uint16_t SC_EVALUATE = 7;
constexpr uint16_t SC_FLIP_FLOP = 8;
constexpr uint16_t SC_CHOP_VAR = 9;
constexpr uint16_t SC_FOREACH_ARRAY = 10;
constexpr uint16_t SC_READ_INDIRECT = 11;
constexpr uint16_t SC_NUMERIC_COMPARE = 12;
constexpr uint16_t SC_UNUSED = 13;         // never produced; runs as SC_EVALUATE
constexpr uint16_t SC_DEBUG_CHECK = 14;

// u2 of a switch statement: two numbers instead of a pointer. The offset is
// the lowest bound less one, so a bound of -32768 needs more than 16 bits.
struct CMD_SWITCH_RANGE {
    int32_t offset;
    int16_t max_index;
};

union CMD_U1 {
    CMD *chain;       // IF true branch, ELSE block, WHILE body, BLOCK contents
    CMD **table;      // CHAR_SWITCH / NUM_SWITCH jump table
    void *any;
};

union CMD_U2 {
    CMD *chain;       // IF exit, WHILE continue chain, JUMP target
    EXPR *expr;       // EXPR_CMD in modifier form
    CMD_SWITCH_RANGE range;  // switches
    void *any;
};

struct CMD {
    CMD *next;
    EXPR *cond;
    CMD *head;
    STR *short_str;
    STAB *short_stab;
    SPAT *short_spat;
    char *label;
    CMD_U1 u1;
    CMD_U2 u2;
    int16_t short_len;
    uint16_t flags;
    HASH *package;
    STAB *file;
    uint16_t line;
    uint8_t type;
    uint8_t run_way;  // the executor's note of how the statement runs; 0 until it first runs
};

inline unsigned cmd_kind(const CMD *c) { return c->flags & CF_KIND_MASK; }

// The current statement: at run time the statement being executed; while
// compiling, the compiler's placeholder `cmd_compiling`, whose line is the
// current source line and whose file is the current file symbol. Messages
// read its file and line.
extern CMD *cmd_current;
extern CMD cmd_compiling;
