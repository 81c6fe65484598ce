// Expression constructors and the constant folder. `expr_new_op` dissolves
// one-operand ITEM wrappers into the new node's slots, applies the opcode's
// operand modes and folds. A fold must give exactly what the unfolded node
// gives at run time; where the run time would stop with an error or depends
// on state not known yet (the vec-used flag), the node is left for run time.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compiler/tree/construct.h"
#include "compiler/tree/spat.h"
#include "compiler/error.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

// Builds expression nodes for the parser and simplifies them as they are made. The constructors
// allocate a node, move operands into its slots and end in expr_fold, which either rewrites the
// node in place or leaves it alone; it hands back the pointer it was given, so callers may go on
// filling slots. Folds share one scratch string, fold_pending, which becomes the literal of the
// folded node. The pattern constructors at the end tie a SPAT to a target, and turn an ordinary
// expression into a run-time pattern where no compiled one is given.
EXPR *expr_operand4 = nullptr;
EXPR *expr_operand5 = nullptr;

namespace {

// The folded value's STR: allocated when a fold starts and none is
// pending, consumed by a successful fold.
STR *fold_pending = nullptr;

bool is_item(const EXPR *e) { return e && e->opcode == O_ITEM && e->count >= 1; }

unsigned kind_of(const EXPR_SLOT &s) { return s.kind & A_KIND_MASK; }

// Tells whether slot 1 of a one-operand ITEM may move straight into slot i of node. Beyond the
// kinds allowed anywhere, the first operand may also be an lvalue or a list, array or hash in
// lvalue form, and the right side of an assignment may be a read or glob.
bool hoistable(EXPR *node, int i, EXPR *item) {
    const EXPR_SLOT &s = item->arg[1];
    unsigned k = kind_of(s);
    if (direct_operand_kinds[k]) return true;
    if (i == 1) {
        if (k == A_LVAL) return true;
        if (k == A_LEXPR && s.p.expr) {
            uint16_t op = s.p.expr->opcode;
            return op == O_LIST || op == O_ARRAY || op == O_HASH;
        }
        return false;
    }
    // The left slot must be filled by now, since its A_DEFERRED bit is tested. At this point that
    // bit can only have come with a hoisted operand, as expr_new_op adds its own mode bits after
    // all operands are placed.
    if (i == 2 && node->opcode == O_ASSIGN &&
        (s.kind == A_READ || s.kind == A_INDREAD || s.kind == A_GLOB) &&
        !(node->arg[1].kind & A_DEFERRED))
        return true;
    return false;
}

// Takes ownership of o. A null operand leaves the slot as expr_alloc made it.
void place_operand(EXPR *node, int i, EXPR *o) {
    EXPR_SLOT &slot = node->arg[i];
    if (!o) return;
    if (is_item(o) && hoistable(node, i, o)) {
        // The slot's contents change owner here, so only the emptied ITEM shell is freed and the
        // string or symbol it pointed to lives on in the new node.
        slot.kind = o->arg[1].kind;
        slot.p = o->arg[1].p;
        slot.number = o->arg[1].number;
        if (i == 1) slot.flags = o->arg[1].flags;
        expr_free_node(o);
        return;
    }
    slot.kind = A_EXPR;
    slot.p.expr = o;
}

// Returns the literal in slot i, or null if the slot does not exist or holds something else. With
// low_bits_only a literal marked A_DEFERRED counts too; without it the kind must match exactly.
STR *literal_at(EXPR *e, int i, bool low_bits_only) {
    if (e->count < i) return nullptr;
    const EXPR_SLOT &s = e->arg[i];
    bool is_lit = low_bits_only ? kind_of(s) == A_LITERAL : s.kind == A_LITERAL;
    return is_lit ? s.p.str : nullptr;
}

bool has_number(STR *s) { return s->num_ok != 0; }

// The node becomes an ITEM whose literal is the pending STR.
EXPR *fold_done(EXPR *e, STR *l2) {
    // The operands may be released only now, because the pending value was computed from them.
    // Unary folds pass a null l2. The count stays as it was, so a folded binary node is an ITEM
    // with an empty second slot.
    str_release(e->arg[1].p.str);
    e->arg[1].p.str = fold_pending;
    e->arg[1].kind = A_LITERAL;
    fold_pending = nullptr;
    if (l2) {
        str_release(l2);
        e->arg[2].p.any = nullptr;
        e->arg[2].kind = 0;
    }
    e->opcode = O_ITEM;
    return e;
}

double number_of(STR *s) { return str_number(s); }

// Shift count as the run time takes it: int16 of the number, its low byte.
unsigned shift_count(STR *s) { return static_cast<unsigned>(uint16_of(int16_of_double(number_of(s)))) & 0xFFu; }

// ARYSTAB rewrite: a constant index of 0..32766 goes into the symbol slot.
EXPR *fold_constant_index(EXPR *e) {
    // The symbol stays in slot 1 and only the index moves: a literal 5 becomes number 5 beside the
    // symbol, with kind A_ARYSTAB. A negative or larger index keeps the AELEM node and its
    // literal.
    STR *index = e->arg[2].p.str;
    int32_t v = int32_of_double(number_of(index));
    if (v < 0 || v > 32766) return e;
    str_release(index);
    e->arg[2] = EXPR_SLOT{};
    e->opcode = O_ITEM;
    e->count = 1;
    e->arg[1].kind = A_ARYSTAB;
    e->arg[1].number = int16_of(v);
    return e;
}

}  // namespace

STAB *expr_underscore() { return sym_lookup("_", 1); }

EXPR *expr_new_item(uint16_t kind, void *pointer) {
    EXPR *e = expr_alloc(1);
    e->opcode = O_ITEM;
    e->arg[1].kind = kind;
    e->arg[1].p.any = pointer;
    return e;
}

// Takes over text, which must come from malloc, and frees it once copied. The length is found with
// strlen, so the literal ends at the first zero byte.
EXPR *expr_new_literal(char *text) {
    STR *s = str_from_text(text, static_cast<uint32_t>(strlen(text)));
    free(text);
    return expr_new_item(A_LITERAL, s);
}

EXPR *expr_new_block_item(CMD *chain) { return expr_new_item(A_CMD, chain); }

EXPR *expr_new_op(uint16_t opcode, int n, EXPR *o1, EXPR *o2, EXPR *o3) {
    EXPR *node = expr_alloc(n);
    node->opcode = opcode;
    if (opcode == O_LIST) {   // a list's values are its operands'
        str_release(node->result);
        node->result = nullptr;
    }
    // Operands four and five come from the globals, which the caller must set before the call;
    // they are read only when n is large enough. Slots past the fifth are left for the caller to
    // fill.
    EXPR *ops[6] = {nullptr, o1, o2, o3, n >= 4 ? expr_operand4 : nullptr,
                    n >= 5 ? expr_operand5 : nullptr};
    for (int i = 1; i <= n && i <= 5; i++) place_operand(node, i, ops[i]);
    for (int i = 1; i <= n; i++) {
        unsigned pair = i <= 8 ? expr_operand_mode(opcode, static_cast<unsigned>(i)) : OM_DEFERRED;
        // The mode bits are added after placement, on top of whatever kind was hoisted. An operand
        // marked deferred no longer equals plain A_LITERAL, which is why expr_fold must look at
        // the lazy operators' literals by kind alone.
        if (!(pair & OM_EVALUATED)) node->arg[i].kind |= A_DEFERRED;
        if (pair & OM_LIST) node->arg[i].flags |= AF_LIST;
    }
    return expr_fold(node);
}

EXPR *expr_fold(EXPR *e) {
    if (!e || e->count < 1) return e;
    const uint16_t op = e->opcode;
    // Rewrites that are not value folds.
    switch (op) {
    case O_AELEM:
        if (e->count >= 2 && e->arg[2].kind == A_LITERAL) return fold_constant_index(e);
        return e;
    case O_LENGTH:
        // The length of a plain symbol becomes a single ITEM of kind A_LENSTAB. A literal operand
        // breaks out of this switch and is folded further down.
        if (e->arg[1].kind == A_STAB) {
            e->opcode = O_ITEM;
            e->arg[1].kind = A_LENSTAB;
            return e;
        }
        break;
    case O_SORT:
        if (e->arg[1].kind == A_CMD) e->arg[1].kind |= A_DEFERRED;
        return e;
    case O_EVAL:
        // A block operand makes this a TRY whose block is deferred, and a constant string makes it
        // an EVALONCE. Any other operand stays a plain EVAL.
        if (e->arg[1].kind == A_CMD) {
            e->opcode = O_TRY;
            e->arg[1].kind |= A_DEFERRED;
        } else if (e->arg[1].kind == A_LITERAL) {
            e->opcode = O_EVALONCE;
        }
        return e;
    default:
        break;
    }

    // The lazy operators have deferred operands; their literals count by
    // kind alone. Folding them gives the value the run time picks.
    const bool lazy = op == O_AND || op == O_OR || op == O_COND_EXPR;
    STR *l1 = literal_at(e, 1, lazy);
    STR *l2 = e->count >= 2 ? literal_at(e, 2, lazy) : nullptr;

    // Tested before the left operand is looked at, so the warning is given even when only the
    // count is constant and nothing folds.
    if (op == O_REPEAT && l2 && opt_warn && !has_number(l2) && !str_is_numeric(l2))
        err_warn("Right operand of x is not numeric");
    if (!l1) return e;
    // A fold that gives up leaves this string pending for the next one, possibly with old
    // contents, so a fold has to write the whole value and not add to what is there.
    if (!fold_pending) fold_pending = str_alloc(0);
    STR *r = fold_pending;

    switch (op) {
    case O_CONCAT:
        if (!l2) return e;
        str_copy(r, l1);
        str_append_str(r, l2);
        return fold_done(e, l2);
    case O_REPEAT: {
        if (!l2) return e;
        int count = int16_of_double(number_of(l2));
        uint32_t len = str_length(l1);
        // Results that reach the value size limit are left to run time,
        // which reports them.
        if (count > 0 && static_cast<uint64_t>(len) * static_cast<uint64_t>(count) + 1 >= 65536u) return e;
        // Starting from the empty string gives the right result for a zero or negative count,
        // where the loop does not run. At the upper end, three characters repeated 21844 times
        // fold (65532 + 1), while 21845 times reaches 65536 and is left alone.
        str_set_counted(r, "", 0);
        const char *t = str_text(l1);
        for (int k = 0; k < count; k++) str_append_counted(r, t, len);
        return fold_done(e, l2);
    }
    case O_POW: case O_MULTIPLY: case O_DIVIDE: case O_ADD: case O_SUBTRACT: {
        if (!l2) return e;
        double a = number_of(l1), b = number_of(l2);
        double v = 0;
        switch (op) {
        case O_POW: v = pow(a, b); break;
        case O_MULTIPLY: v = a * b; break;
        case O_ADD: v = a + b; break;
        case O_SUBTRACT: v = a - b; break;
        default:
            if (b == 0) {
                parse_report_error("Illegal division by constant zero");
                return fold_done(e, l2);
            }
            v = a / b;
        }
        str_set_number(r, v);
        return fold_done(e, l2);
    }
    case O_MODULO: {
        if (!l2) return e;
        // The divisor is used as an unsigned pattern, so -3 counts as 4294967293. Zero is tested
        // after the conversion, since that is the value divided by.
        uint32_t right = static_cast<uint32_t>(int32_of_double(number_of(l2)));
        if (right == 0) {
            parse_report_error("Illegal modulus of constant zero");
            return e;
        }
        double a = number_of(l1);
        uint32_t v;
        if (a >= 0) {
            v = static_cast<uint32_t>(int32_of_double(a)) % right;
        } else {
            uint32_t neg = 0u - static_cast<uint32_t>(int32_of_double(a));  // -L, unsigned
            // Gives a negative left side a result from 0 to right - 1. For -7 and 3, neg is 7, 6 %
            // 3 is 0, and 3 - 0 - 1 is 2; for -6 and 3, 5 % 3 is 2, and the result is 0.
            v = right - ((neg - 1u) % right) - 1u;
        }
        str_set_number(r, static_cast<double>(v));
        return fold_done(e, l2);
    }
    case O_LEFT_SHIFT: case O_RIGHT_SHIFT: {
        if (!l2) return e;
        // As the run time does it: the 32-bit pattern shifted (logically to
        // the right), read back unsigned. Counts of 32 and more are left to
        // the run time.
        unsigned n = shift_count(l2);
        if (n >= 32) return e;
        uint32_t x = static_cast<uint32_t>(int32_of_double(number_of(l1)));
        // x is unsigned, so no sign bits are shifted in: -1 shifted right by 28 gives 15. Shifting
        // a 32-bit value by 32 or more is undefined in C++, hence the test on n above.
        x = op == O_LEFT_SHIFT ? x << n : x >> n;
        str_set_number(r, static_cast<double>(x));
        return fold_done(e, l2);
    }
    case O_LT: case O_GT: case O_LE: case O_GE: case O_EQ: case O_NE: {
        if (!l2) return e;
        if (op == O_EQ && opt_warn &&
            ((!has_number(l1) && !str_is_numeric(l1)) || (!has_number(l2) && !str_is_numeric(l2))))
            err_warn("Possible use of == on string value");
        double a = number_of(l1), b = number_of(l2);
        bool v = op == O_LT ? a < b : op == O_GT ? a > b : op == O_LE ? a <= b
               : op == O_GE ? a >= b : op == O_EQ ? a == b : a != b;
        str_set_number(r, v ? 1 : 0);
        return fold_done(e, l2);
    }
    case O_NCMP: {
        if (!l2) return e;
        double d = number_of(l1) - number_of(l2);
        // A difference that is not a number, as between two equal infinities, fails both tests and
        // gives 0.
        str_set_number(r, d > 0 ? 1 : d < 0 ? -1 : 0);
        return fold_done(e, l2);
    }
    case O_BIT_AND: case O_XOR: case O_BIT_OR: {
        if (!l2) return e;
        // Two texts may be a string operation at run time (once `vec` is
        // seen anywhere in the program); only numbers fold.
        if (!has_number(l1) && !has_number(l2)) return e;
        uint32_t a = static_cast<uint32_t>(int32_of_double(number_of(l1)));
        uint32_t b = static_cast<uint32_t>(int32_of_double(number_of(l2)));
        uint32_t v = op == O_BIT_AND ? (a & b) : op == O_XOR ? (a ^ b) : (a | b);
        str_set_number(r, static_cast<double>(v));
        return fold_done(e, l2);
    }
    case O_AND: case O_OR: {
        if (!l2) return e;
        bool t = str_truth(l1);
        // AND takes the right operand when the left is true, OR when it is false; otherwise the
        // left value itself is the result. So 0 || 5 gives 5 and 0 && 5 gives 0.
        str_copy(r, (op == O_AND) == t ? l2 : l1);
        return fold_done(e, l2);
    }
    case O_COND_EXPR: {
        STR *l3 = e->count >= 3 ? literal_at(e, 3, true) : nullptr;
        if (!l2 || !l3) return e;
        str_copy(r, str_truth(l1) ? l2 : l3);
        // fold_done releases only the first two literals, so the third is released and its slot
        // cleared here, before the count drops and later walks no longer reach it.
        str_release(l3);
        e->arg[3] = EXPR_SLOT{};
        e->count = 2;
        return fold_done(e, l2);
    }
    case O_NEGATE:
        str_set_number(r, -number_of(l1));
        return fold_done(e, nullptr);
    case O_NOT:
        str_set_number(r, str_truth(l1) ? 0 : 1);
        return fold_done(e, nullptr);
    case O_COMPLEMENT:
        if (!has_number(l1)) return e;   // may be a string operation at run time
        str_set_number(r, static_cast<double>(~static_cast<uint32_t>(int32_of_double(number_of(l1)))));
        return fold_done(e, nullptr);
    case O_LENGTH:
        str_set_number(r, static_cast<double>(str_length(l1)));
        return fold_done(e, nullptr);
    case O_SLT: case O_SGT: case O_SLE: case O_SGE: {
        if (!l2) return e;
        int c = str_compare(l1, l2);
        bool v = op == O_SLT ? c < 0 : op == O_SGT ? c > 0 : op == O_SLE ? c <= 0 : c >= 0;
        str_set_number(r, v ? 1 : 0);
        return fold_done(e, l2);
    }
    case O_SEQ: case O_SNE: {
        if (!l2) return e;
        bool eq = str_equal(l1, l2) != 0;
        str_set_number(r, (op == O_SEQ) == eq ? 1 : 0);
        return fold_done(e, l2);
    }
    case O_SCMP:
        if (!l2) return e;
        str_set_number(r, str_compare(l1, l2));
        return fold_done(e, l2);
    case O_CRYPT:
        if (!l2) return e;
        parse_report_error("The crypt() function is unimplemented due to excessive paranoia.");
        return fold_done(e, l2);
    case O_ATAN2:
        if (!l2) return e;
        str_set_number(r, atan2(number_of(l1), number_of(l2)));
        return fold_done(e, l2);
    case O_SIN: case O_COS: case O_EXP: case O_LOG: case O_SQRT: {
        double a = number_of(l1);
        // The run time stops on these; folding would hide the error.
        if (op == O_LOG && a <= 0) return e;
        if (op == O_SQRT && a < 0) return e;
        double v = op == O_SIN ? sin(a) : op == O_COS ? cos(a) : op == O_EXP ? exp(a)
                 : op == O_LOG ? log(a) : sqrt(a);
        str_set_number(r, v);
        return fold_done(e, nullptr);
    }
    case O_INT: {
        double a = number_of(l1);
        double ip;
        // The fraction is dropped from the absolute value and the sign put back, which rounds
        // toward zero: -3.7 gives -3, not -4.
        modf(a < 0 ? -a : a, &ip);
        str_set_number(r, a < 0 ? -ip : ip);
        return fold_done(e, nullptr);
    }
    case O_ORD: {
        uint32_t len = str_length(l1);
        // Read as an unsigned byte so that values above 127 stay positive. An empty string gives
        // 0.
        unsigned v = len ? static_cast<unsigned char>(str_text(l1)[0]) : 0;
        str_set_number(r, v);
        return fold_done(e, nullptr);
    }
    default:
        return e;
    }
}

// Makes sure operand i is a node of its own, wrapping a directly held value in an ITEM. The ITEM
// is built empty and then overwritten with the whole slot, so the mode bits set by expr_new_op do
// not mix with the kind being moved.
void expr_operand_as_node(EXPR *e, int i) {
    EXPR_SLOT &s = e->arg[i];
    if (s.kind == A_EXPR) return;
    EXPR *item = expr_new_op(O_ITEM, 1, nullptr, nullptr, nullptr);
    item->arg[1] = s;
    s.p.expr = item;
    s.kind = A_EXPR;
}

EXPR *expr_new_match(uint16_t opcode, EXPR *target, SPAT *spat) {
    EXPR *e = expr_new_op(opcode, 2, target, nullptr, nullptr);
    // The pattern is no EXPR, so it cannot go through place_operand and is stored after the node
    // is built. The node owns it from here on.
    e->arg[2].kind = A_SPAT | A_DEFERRED;
    e->arg[2].p.spat = spat;
    if (opcode == O_SUBST || opcode == O_NSUBST) {
        // Only a symbol can be made the target; anything else stays as it
        // is (its pointer is no symbol), and the script will not run.
        if (e->arg[1].kind != A_STAB)
            parse_report_error("Illegal lvalue");
        else
            e->arg[1].kind = A_LVAL;
    }
    return e;
}

namespace {

SPAT *new_runtime_spat(EXPR *pattern) {
    // The zeroed record has no regexp yet. It takes ownership of pattern, which spat_release frees
    // along with it.
    SPAT *p = static_cast<SPAT *>(mem_calloc(1, sizeof(SPAT)));
    HASH *pkg = sym_current_package;
    if (pkg) {
        p->next = pkg->patterns;
        pkg->patterns = p;
    }
    p->runtime_expr = pattern;
    return p;
}

// Both kinds are accepted because expr_new_match has already turned the target of a substitution
// from A_STAB into A_LVAL.
bool against_underscore(EXPR *e) {
    if (!e || e->count < 1) return false;
    unsigned k = kind_of(e->arg[1]);
    return (k == A_STAB || k == A_LVAL) && e->arg[1].p.stab == expr_underscore();
}

}  // namespace

// Joins left to the pattern on the right and consumes both. With no right side, left is released
// and null is returned.
EXPR *expr_bind_pattern(uint16_t opcode, EXPR *left, EXPR *right) {
    if (!right) {
        expr_release(left);
        return nullptr;
    }
    const bool negate = opcode == O_NMATCH;
    uint16_t newop = 0;
    switch (right->opcode) {
    case O_MATCH: newop = negate ? O_NMATCH : O_MATCH; break;
    case O_SUBST: newop = negate ? O_NSUBST : O_SUBST; break;
    case O_TRANS: newop = negate ? O_NTRANS : O_TRANS; break;
    case O_SPLIT: newop = O_SPLIT; break;
    default: break;
    }
    // A match, substitution, translation or split still aimed at the default symbol has no target
    // of its own, so it can be rebuilt around left. Anything else on the right is an expression
    // whose value is the pattern, and goes to the run-time case below.
    if (newop && against_underscore(right)) {
        EXPR *e = expr_new_op(newop, right->count, left, nullptr, nullptr);
        // The pattern or table and the third operand move to the new node before the old shell is
        // freed. Slot 1 needs no release, since it holds only a symbol.
        if (right->count >= 2) e->arg[2] = right->arg[2];
        if (right->count >= 3) e->arg[3] = right->arg[3];
        expr_free_node(right);
        if (newop == O_SUBST || newop == O_NSUBST || newop == O_TRANS || newop == O_NTRANS)
            e = expr_to_lvalue(e);
        return e;
    }
    SPAT *p = new_runtime_spat(right);
    EXPR *e = expr_new_op(negate ? O_NMATCH : O_MATCH, 2, left, nullptr, nullptr);
    e->arg[2].kind = A_SPAT | A_DEFERRED;
    e->arg[2].p.spat = p;
    return e;
}

EXPR *expr_new_split(STAB *array, EXPR *pattern, EXPR *limit) {
    // Only a MATCH node carries a SPAT in slot 2, which is used without a check further down. Any
    // other expression, or none, is therefore wrapped in a match on the default symbol first.
    if (!pattern || pattern->opcode != O_MATCH) {
        SPAT *p = new_runtime_spat(pattern);
        pattern = expr_new_match(O_MATCH, expr_new_item(A_STAB, expr_underscore()), p);
    }
    expr_grow(pattern, 3);
    if (limit) {
        if (is_item(limit)) {
            pattern->arg[3] = limit->arg[1];
            // Cleared before the ITEM is freed, as its value now belongs to slot 3 of the split.
            limit->arg[1] = EXPR_SLOT{};
            expr_free_node(limit);
        } else {
            pattern->arg[3] = EXPR_SLOT{};
            pattern->arg[3].kind = A_EXPR;
            pattern->arg[3].p.expr = limit;
        }
    }
    pattern->opcode = O_SPLIT;
    SPAT *sp = pattern->arg[2].p.spat;
    sp->replacement = expr_new_item(A_STAB, sym_ensure_array(array));
    // The short-cut string is kept only if the pattern has both flags, that is, it is all literal
    // and may stand anywhere in the subject. Otherwise it is released and the pointer cleared, so
    // that spat_release does not release it again.
    if (!((sp->flags & SPAT_SCAN_FIRST) && (sp->flags & SPAT_ALL_LITERAL)) && sp->short_str) {
        str_release(sp->short_str);
        sp->short_str = nullptr;
    }
    return pattern;
}
