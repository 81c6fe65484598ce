// A compiled regular expression: the header the search strategy and the
// match variables use, then, in the same allocation, the node program.
//
// Program format: byte 0 is the magic 156; every node starts at an odd
// offset (a pad byte 0x7F goes before it where needed) and is the opcode,
// a signed 16-bit little-endian `next` (distance to the follower, 0 = none,
// negative only on RX_BACK), then its operand, which starts at opcode + 3.
// Node operands of RX_BRANCH, RX_STAR and RX_PLUS sit at opcode + 4, that
// of RX_REPEAT (behind its minimum and maximum) at opcode + 8.
#pragma once
#include <cstdint>
#include "values/str.h"

enum RX_OP : uint8_t {
    RX_END = 0,
    RX_BOL = 1,
    RX_EOL = 2,
    RX_ANY = 3,
    RX_CLASS = 4,       // 32-byte bitmap: a SET bit means the byte does not match
    RX_REPEAT = 5,      // minimum, maximum (32767 = no limit), pad, simple node
    RX_BRANCH = 6,
    RX_BACK = 7,
    RX_LITERAL = 8,     // length (1..127), the bytes, a NUL
    RX_EMPTY = 9,
    RX_STAR = 10,
    RX_PLUS = 11,
    RX_WORD = 12,
    RX_NONWORD = 13,
    RX_BOUNDARY = 14,
    RX_NONBOUNDARY = 15,
    RX_SPACE = 16,
    RX_NONSPACE = 17,
    RX_DIGIT = 18,
    RX_NONDIGIT = 19,
    RX_BACKREF = 20,    // group number
    RX_OPEN = 21,       // group number
    RX_CLOSE = 22,      // group number
    RX_OP_COUNT = 23,
};

constexpr uint8_t RX_MAGIC = 156;
constexpr uint8_t RX_PAD = 0x7F;
constexpr int16_t RX_NO_LIMIT = 32767;
constexpr int32_t RX_MAX_PROGRAM = 32766;

// anchor_flags
enum : uint8_t {
    RXA_START = 0x01,     // matches start only at the subject's start (or after a newline under $*)
    RXA_SKIP_RUN = 0x02,  // after a failed attempt, skip the run of the same first character
    RXA_IMPLICIT = 0x04,  // began with .* (always with RXA_START)
};

// Operand bytes behind the opcode and `next`; stepping into a node is +this+4.
constexpr uint8_t rx_operand_size[RX_OP_COUNT] = {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2};

// Nodes behind which the distance from the match start is no longer fixed.
constexpr bool rx_varies(uint8_t op) {
    return op == RX_BRANCH || op == RX_BACK || op == RX_STAR || op == RX_PLUS || op == RX_REPEAT ||
           op == RX_BACKREF;
}
// Nodes that match exactly one byte (a one-byte RX_LITERAL may stand with them
// under RX_STAR, RX_PLUS and RX_REPEAT).
constexpr bool rx_simple(uint8_t op) {
    return op == RX_ANY || op == RX_CLASS || op == RX_WORD || op == RX_NONWORD || op == RX_SPACE ||
           op == RX_NONSPACE || op == RX_DIGIT || op == RX_NONDIGIT;
}

// The ways a match can begin, for the search over every position (see
// scan_paths in the compiler): each path follows one choice at every
// alternation and holds, for the offsets from the match start that every
// match along it covers, the bytes it can have there. Two offsets of a path
// that admit a single byte are its keys, which the search looks for sixteen
// positions at a time.
constexpr int RX_SCAN_PATHS = 8;
constexpr int RX_SCAN_DEPTH = 8;
struct RX_SCAN_PATH {
    uint8_t key_at[2];                 // offsets of the keys (the same twice when it has one)
    uint8_t keys[2][16];               // each key byte sixteen times, for a block compare
    uint8_t span;                      // offsets covered: a match along the path is no shorter
    uint8_t sets[RX_SCAN_DEPTH][32];   // bytes accepted at each offset below span (SET bit)
};
struct RX_SCAN {
    uint8_t npaths;
    uint8_t reach;                     // one past the largest key offset
    uint8_t least;                     // the shortest span
    RX_SCAN_PATH path[RX_SCAN_PATHS];
};

struct REGEXP {
    char **start_ptrs;      // nparens + 1 entries; 0 is the whole match; null = took no part
    char **end_ptrs;
    STR *start_string;      // literal every match begins with
    uint8_t *start_class;   // first node of every match when a one-byte class or a boundary
    uint8_t *first_bytes;   // two 32-byte bitmaps of the bytes tried (SET bit): those the start
                            // class accepts (the second all set), else those a match can have
                            // at its first and at its second position; null = every byte
    RX_SCAN *scan;          // the paths a match can begin along, for the same walk; null = none
    uint8_t *lone_count;    // the count node when the program is that count of a one-byte node
                            // alone (\d+, [a-z]*, x{2,3}): an attempt is one count; else null
    STR *must_string;       // longest literal every match contains; num.counter = usefulness
    int16_t must_back;      // fixed distance from match start to must_string, or -1
    int16_t min_length;
    int16_t pattern_length; // 0 marks the empty pattern
    char *pattern_copy;     // the pattern as the caller gave it, NUL-terminated
    char *subject_copy;     // a subject copy owned here
    char *subject_begin;    // the text the positions point into
    char *subject_end;
    uint8_t anchor_flags;
    uint8_t fold;
    // Group counts are 16-bit here: a program of at most 32766 bytes holds far
    // more than the 127 groups a signed byte could count.
    uint16_t last_paren;
    uint16_t nparens;
    // the program follows
};

inline bool rx_byte_in(const uint8_t *bits, uint8_t c) { return (bits[c >> 3] >> (c & 7)) & 1; }

inline uint8_t *rx_program(REGEXP *r) { return reinterpret_cast<uint8_t *>(r + 1); }

inline int16_t rx_read16(const uint8_t *p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline void rx_write16(uint8_t *p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
// What a count node (RX_STAR, RX_PLUS, RX_REPEAT) repeats, and how often.
struct RX_COUNT {
    long min, max;  // max RX_NO_LIMIT: no upper limit
    const uint8_t *operand;
};
inline RX_COUNT rx_count_of(const uint8_t *node) {
    if (*node == RX_REPEAT) return {rx_read16(node + 3), rx_read16(node + 5), node + 8};
    return {*node == RX_PLUS ? 1 : 0, RX_NO_LIMIT, node + 4};
}
// The follower of a node, or null.
inline uint8_t *rx_next(uint8_t *node) {
    int16_t d = rx_read16(node + 1);
    return d ? node + d : nullptr;
}

// The compiler reads the text from start to end (a NUL must follow it) and
// leaves it as it was given.
REGEXP *rx_compile(char *start, char *end, int fold);
int rx_exec(REGEXP *r, char *start, char *end, char *base, int min_end, STR *studied, int keep_base);
void rx_free(REGEXP *r);
// Whether the size bytes at prog have the program format above: the magic,
// nodes at odd offsets with a pad before each that needs one, known
// opcodes, operands inside the program, literals of 1 to 127 bytes and a
// NUL, one leaf node under RX_STAR, RX_PLUS and RX_REPEAT, every `next`
// landing on a node (negative only on RX_BACK), and RX_END last, filling
// the program to its end. rx_compile checks its result with it.
bool rx_program_well_formed(const uint8_t *prog, int32_t size);

// What the pattern scanners read to choose a short-cut string.
STR *rx_start_string(REGEXP *r);
STR **rx_must_string(REGEXP *r);
bool rx_anchored(REGEXP *r);  // a match can start only at the subject's start

// State of the layers above that the compiler and matcher read. The study
// count: the tokenizer raises it for each `study` it reads, and the compiler
// then gives even a one-byte literal a skip table. The match-variables flag:
// start-up sets it when the script names $&, $` or $', and a match then
// keeps its subject's texts for them.
extern uint8_t lex_study_count;
extern uint8_t exec_match_vars;
