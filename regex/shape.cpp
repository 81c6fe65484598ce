// The program-format check of regexp.h: one walk over the nodes in program
// order. rx_compile runs it on every result in the checking builds; the
// tests run it on programs broken on purpose.
#include "regex/regexp.h"

#include <algorithm>
#include <vector>

bool rx_program_well_formed(const uint8_t *prog, int32_t size) {
    if (size < 4 || prog[0] != RX_MAGIC) return false;
    std::vector<bool> node_at(static_cast<size_t>(size), false);
    std::vector<int32_t> targets;
    // What a count may stand over: a one-byte node, or one the matcher
    // refuses to count (a back-reference, a boundary).
    auto countable = [&](int32_t at) {
        if (at + 3 > size) return false;
        uint8_t op = prog[at];
        return rx_simple(op) || (op == RX_LITERAL && at + 6 <= size && prog[at + 3] == 1) || op == RX_BACKREF ||
               op == RX_BOUNDARY || op == RX_NONBOUNDARY;
    };
    int32_t o = 1;
    for (;;) {
        if (o >= size) return false;  // ran off the end before RX_END
        if (o % 2 == 0) {
            if (prog[o] != RX_PAD) return false;
            o++;
            continue;
        }
        uint8_t op = prog[o];
        if (op >= RX_OP_COUNT || o + 3 > size) return false;
        node_at[static_cast<size_t>(o)] = true;
        int16_t next = rx_read16(prog + o + 1);
        if (next < 0 && op != RX_BACK) return false;
        if (next) {
            int32_t to = o + next;
            if (to < 1 || to >= size) return false;
            targets.push_back(to);
        }
        int32_t end = o + 3 + rx_operand_size[op];
        switch (op) {
        case RX_END:
            return next == 0 && end == size &&
                   std::all_of(targets.begin(), targets.end(), [&](int32_t t) { return node_at[static_cast<size_t>(t)]; });
        case RX_LITERAL: {
            if (o + 4 > size) return false;
            int32_t len = prog[o + 3];
            if (len < 1 || len > 127) return false;
            end = o + 4 + len + 1;
            if (end > size || prog[end - 1] != 0) return false;
            break;
        }
        case RX_CLASS: end = o + 3 + 32; break;
        case RX_STAR:
        case RX_PLUS:
            if (!countable(o + 4)) return false;
            break;
        case RX_REPEAT:
            if (!countable(o + 8)) return false;
            break;
        }
        if (end > size) return false;
        o = end;
    }
}
