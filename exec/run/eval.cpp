// The expression evaluator. expr_eval runs one node in three stages: the
// frame set-up, the operand pass (every operand turned into values on the
// result stack by its operand kind) and the operator stage, a dispatch on the
// working opcode. Scalar results go into the node's own result STR, so a
// scalar expression allocates nothing per run. `&&`, `||`, `?:` and the
// ranges evaluate a deferred operand by re-entering the operand pass for one
// slot; assignments and ranges rewrite their node on the first run.
//
// The commonest nodes (arithmetic, comparison, assignment, concatenation,
// element fetch, a match and ++/-- on one or two plain operands) have short
// routines of their own, chosen once per node, which make the stores and calls of the three
// stages in the same order without the general pass's bookkeeping.
//
// `next`, `last`, `redo`, `return` and `goto` leave through _longjmp, so no
// object with a destructor lives in this file's frames.
#include "exec/run/eval.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/tree/expr.h"
#include "compiler/tree/spat.h"
#include "compiler/lex/toke.h"
#include "dos/dos.h"
#include "exec/run/drop.h"
#include "exec/lists/ops.h"
#include "exec/run/save.h"
#include "exec/run/call_operands.h"
#include "exec/run/lone_assign.h"
#include "exec/run/subr.h"
#include "compiler/error.h"
#include "platform/chars.h"
#include "values/mem.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/record.h"
#include "values/stack_guard.h"
#include "values/stab.h"
#include "values/str.h"
#include "values/util.h"

ARRAY *stack = nullptr;

namespace {

STAB *underscore_stab = nullptr;
STAB *env_stab = nullptr;
STAB *sig_stab = nullptr;
STAB *dbline_stab = nullptr;

// Whether s is the debugger's line table. A symbol bears the name it is
// entered under, so only a hash named "dbline" needs the look-up through
// the DB package; a new element of any other hash is spared it.
bool is_dbline(STAB *s) {
    const char *name = stab_name(s);
    if (name[0] != 'd' || std::strcmp(name, "dbline") != 0) return false;
    if (!dbline_stab) dbline_stab = sym_lookup("DB'dbline", 0);
    return dbline_stab && s == dbline_stab;
}

inline void grow_to(int16_t ix) {
    if (ix > stack->max) exec_stack_room(ix);
}

// A symbol's array or hash, made on first use.
inline ARRAY *array_of(STAB *s) {
    ARRAY *a = stab_array(s);
    return a ? a : stab_array(sym_ensure_array(s));
}
inline HASH *hash_of(STAB *s) {
    HASH *h = stab_hash(s);
    return h ? h : stab_hash(sym_ensure_hash(s));
}

// Unsigned 32-bit results become never-negative doubles.
inline double unsigned_number(uint32_t v) { return static_cast<double>(v); }

inline int32_t int32_value(STR *v) { return int32_of_double(str_number(v)); }
inline int16_t int16_value(STR *v) { return int16_of_double(str_number(v)); }

// A record kept in a list: give back the buffer room it will never use.
void trim_record(STR *rec) {
    if (rec->capacity <= rec->length + 20u) return;
    char *b = static_cast<char *>(mem_realloc(rec->buf, rec->length + 1u));
    if (b) {
        rec->buf = b;
        rec->capacity = uint16_of(rec->length + 1u);
    }
}

// The record read of A_READ, A_INDREAD and A_GLOB. *done is set when the
// evaluation must return the top at once (list context: the records are the
// node's values).
int16_t read_operand(EXPR_SLOT *slot, unsigned kind, int i, int *gimme, STR **resultp, int16_t sp, unsigned optype,
                     int *done) {
    STAB *h;
    if (kind == A_INDREAD) h = sym_lookup(str_text(mg_symbol_scalar(slot->p.stab)), 1);
    else h = slot->p.stab;
    mg_last_read_handle = h;
    int16_t saved_last = rs_last;
    int16_t saved_length = rs_length;
    bool close_at_end = (slot->flags & AF_POST) != 0;
    if (kind == A_GLOB) {
        close_at_end = true;
        rs_last = 0;
        rs_length = 1;
    }
    if (i > 1) *gimme = G_SCALAR;
    STR *str = *resultp;
    if (*gimme == G_ARRAY) {
        str = str_alloc(0);
        *resultp = str;
    }
    sp = int16_of(sp + 1);
    grow_to(sp);
    IOREC *io = stab_io(h);
    FILE *fp = io ? io->ifp : nullptr;
    if (!fp && io) {
        if (io->flags & IOF_ARGV) {
            if (io->flags & IOF_START) {
                io->flags &= static_cast<uint8_t>(~IOF_START);
                io->lines = 0;
                ARRAY *av = array_of(h);
                if (av->fill < 0) ary_append(av, str_from_text("-", 1));
            }
            fp = io_next_argv_file(h);
            if (!fp) {
                io_close(h, 0);
                io->flags |= IOF_START;
            }
        } else if (kind == A_GLOB) {
            interp_expand(str, stab_scalar(h), sp);
            STR *cmdline = str_from_text("voskglob ", 9);
            str_append_str(cmdline, str);
            str_append_text(cmdline, " |");
            io_open(h, cmdline->buf, cmdline->length);
            fp = io->ifp;
            str_release(cmdline);
        }
    }
    if (!fp && opt_warn) err_warn("Read on closed filehandle <%s>", stab_name(h));
    bool had_buffer = str->buf != nullptr;
    if (!had_buffer) str_reserve(str, 80);
    for (;;) {
        if (!fp) {
            stack->items[sp] = &str_undef_value;
            break;
        }
        int32_t at = optype == O_RCAT ? str_length(str) : 0;
        if (!str_read_record(str, fp, at)) {
            clearerr(fp);
            if (io && (io->flags & IOF_ARGV)) {
                fp = io_next_argv_file(h);
                if (fp) continue;
                io_close(h, 0);
                io->flags |= IOF_START;
            } else if (close_at_end) {
                io_close(h, 0);
            }
            stack->items[sp] = &str_undef_value;
            rs_last = saved_last;
            rs_length = saved_length;
            if (*gimme == G_ARRAY) {
                sp = int16_of(sp - 1);
                str_make_temp(str);
                *done = 1;
            }
            return sp;
        }
        io->lines++;
        stack->items[sp] = str;
        if (kind == A_GLOB) {
            if (str->length && static_cast<int16_t>(static_cast<signed char>(str->buf[str->length - 1])) == rs_last) {
                str->length--;
                str->buf[str->length] = '\0';
            }
            const char *special = "$&*(){}[]'\";\\|?<>~`";
            bool odd = false;
            for (uint16_t k = 0; k < str->length; k++)
                if (strchr(special, str->buf[k]) && str->buf[k]) odd = true;
            if (odd && !plat_file_exists(str->buf)) continue;
        }
        if (*gimme == G_ARRAY) {
            trim_record(str);
            str_make_temp(str);
            sp = int16_of(sp + 1);
            grow_to(sp);
            str = str_alloc(80);
            *resultp = str;
            continue;
        }
        if (!had_buffer && str->capacity > str->length + 80u) {
            uint32_t keep = str->length < 60 ? 80u : str->length + 40u;
            char *b = static_cast<char *>(mem_realloc(str->buf, keep));
            if (b) {
                str->buf = b;
                str->capacity = uint16_of(keep);
            }
        }
        break;
    }
    rs_last = saved_last;
    rs_length = saved_length;
    return sp;
}

// A back-quoted command.
int16_t backtick_operand(STR *str, STR *tmpl, int gimme, int16_t sp) {
    interp_expand(str, tmpl, sp);
    STR *cmdline = str_temp_copy(str);
    FILE *fp = pipe_open(str_text(cmdline), "r");
    str_set_text(str, "");
    if (!fp) {
        statusvalue = 0xFFFF;
        if (gimme == G_SCALAR) {
            sp = int16_of(sp + 1);
            grow_to(sp);
            stack->items[sp] = str;
        }
        return sp;
    }
    if (gimme == G_SCALAR) {
        while (str_read_record(str, fp, str_length(str))) {
        }
    } else {
        for (;;) {
            sp = int16_of(sp + 1);
            grow_to(sp);
            STR *rec = str_alloc(80);
            stack->items[sp] = rec;
            if (!str_read_record(rec, fp, 0)) {
                str_release(rec);
                sp = int16_of(sp - 1);
                break;
            }
            trim_record(rec);
            str_make_temp(rec);
        }
    }
    statusvalue = static_cast<uint16_t>(pipe_close(fp));
    if (gimme == G_SCALAR) {
        sp = int16_of(sp + 1);
        grow_to(sp);
        stack->items[sp] = str;
    }
    return sp;
}

// The flip-flop test of an operand.
bool flip_test(EXPR_SLOT *slot, STR *value) {
    if ((slot->kind & A_KIND_MASK) == A_LITERAL) {
        STAB *h = mg_last_read_handle;
        IOREC *io = h ? stab_io(h) : nullptr;
        return io && io->lines == int32_value(slot->p.str);
    }
    return str_truth(value);
}

// The random generator's value scaled to [0, limit).
double scaled_rand(double limit) { return plat_rand() * limit / 32768.0; }

// The numeric operators on two numbers, whose divisor is not zero.
[[gnu::always_inline]] inline double number_of(unsigned optype, double x, double y) {
    switch (optype) {
    case O_POW: return pow(x, y);
    case O_MULTIPLY: return x * y;
    case O_DIVIDE: return x / y;
    case O_MODULO: {
        uint32_t r = static_cast<uint32_t>(int32_of_double(y));
        if (x >= 0) return unsigned_number(static_cast<uint32_t>(int32_of_double(x)) % r);
        int32_t L = int32_of_double(x);
        uint32_t negl = static_cast<uint32_t>(-static_cast<int64_t>(L) - 1);
        return unsigned_number(r - 1 - negl % r);
    }
    case O_ADD: return x + y;
    case O_SUBTRACT: return x - y;
    case O_LT: return x < y ? 1 : 0;
    case O_GT: return x > y ? 1 : 0;
    case O_LE: return x <= y ? 1 : 0;
    case O_GE: return x >= y ? 1 : 0;
    case O_EQ: return x == y ? 1 : 0;
    case O_NE: return x != y ? 1 : 0;
    default: {  // O_NCMP
        double d = x - y;
        return d > 0 ? 1 : d < 0 ? -1 : d;
    }
    }
}

// -w on ==: an operand that is a text and does not look like a number.
[[gnu::noinline]] void warn_string_eq(STR *a, STR *b) {
    if ((!a->num_ok && !str_is_numeric(a)) || (!b->num_ok && !str_is_numeric(b)))
        err_warn("Possible use of == on string value");
}

// The numeric operators on two values, for every path: their numbers
// (the divisor's first, and tested, for / and %), then the operator.
[[gnu::always_inline]] inline double number_op(unsigned optype, STR *a, STR *b) {
    double x, y;
    if (optype == O_DIVIDE) {
        y = str_number(b);
        if (y == 0.0) err_fatal("Illegal division by zero");
        x = str_number(a);
    } else if (optype == O_MODULO) {
        y = str_number(b);
        if (int32_of_double(y) == 0) err_fatal("Illegal modulus zero");
        x = str_number(a);
    } else {
        if (optype == O_EQ && opt_warn) warn_string_eq(a, b);
        x = str_number(a);
        y = str_number(b);
    }
    return number_of(optype, x, y);
}

// The string comparisons.
inline bool is_string_compare(unsigned optype) { return optype - O_SLT <= O_SCMP - O_SLT; }
inline double string_compare_of(unsigned optype, STR *a, STR *b) {
    switch (optype) {
    case O_SLT: return str_compare(a, b) < 0 ? 1 : 0;
    case O_SGT: return str_compare(a, b) > 0 ? 1 : 0;
    case O_SLE: return str_compare(a, b) <= 0 ? 1 : 0;
    case O_SGE: return str_compare(a, b) >= 0 ? 1 : 0;
    case O_SEQ: return str_equal(a, b) ? 1 : 0;
    case O_SNE: return str_equal(a, b) ? 0 : 1;
    default: return str_compare(a, b);  // O_SCMP
    }
}

// An array's element by index, a hash's by key; the lvalue forms make it,
// and a new element of %ENV, %SIG or the debugger's line table gets the
// magic that mirrors it.
inline bool is_element_op(unsigned optype) {
    return optype == O_AELEM || optype == O_LAELEM || optype == O_HELEM || optype == O_LHELEM;
}
[[gnu::noinline]] STR *element_of(unsigned optype, STAB *s, STR *subscript) {
    switch (optype) {
    case O_AELEM: return ary_get(array_of(s), int16_of(int16_value(subscript) - mg_arybase), 0);
    case O_LAELEM: {
        int16_t index = int16_of(int16_value(subscript) - mg_arybase);
        STR *el = ary_get(array_of(s), index, 1);
        if (!el || el == &str_undef_value) err_fatal("Assignment to non-creatable value, subscript %d", index);
        return el;
    }
    case O_HELEM: {
        STR *v = htab_get(hash_of(s), str_text(subscript), str_length(subscript), 0);
        if (v->is_glob == GLOB_SYMBOL) [[unlikely]] v = str_temp_copy(v);  // a package table's symbol
        return v;
    }
    default: {  // O_LHELEM
        const char *k = str_text(subscript);
        uint32_t klen = str_length(subscript);
        STR *v = htab_get(hash_of(s), k, klen, 1);
        if (!v || v == &str_undef_value) err_fatal("Assignment to non-creatable value, subscript \"%s\"", k);
        if (!v->link) {
            if (!env_stab) env_stab = sym_lookup("ENV", 1);
            if (!sig_stab) sig_stab = sym_lookup("SIG", 1);
            if (s == env_stab) str_attach_magic(v, s, 'E', k, klen);
            else if (s == sig_stab) str_attach_magic(v, s, 'S', k, klen);
            else if (is_dbline(s)) str_attach_magic(v, s, 'L', k, klen);
        }
        return v;
    }
    }
}

// str_copy, with the copy of a plain number made here: an assignment's
// commonest case, without the call.
inline void copy_value(STR *dst, STR *src) {
    if (src && src != dst && !src->flags && src->num_ok && !src->is_glob) str_set_number(dst, src->num.number);
    else str_copy(dst, src);
}

// A glob assignment (*name = value). What it hands on is a copy of the
// glob value: the symbol's own text is its slot record.
int16_t assign_glob(STR *target, STR *value, int16_t *arglast) {
    str_copy(target, value);
    if (target->link) mg_set(target->link, target);
    stack->items[arglast[0] + 1] = str_temp_copy(target);
    return int16_of(arglast[0] + 1);
}

// str_temp_copy, with a plain number's copy made here.
inline STR *temp_copy(STR *v) {
    if (v->flags || !v->num_ok || v->is_glob) return str_temp_copy(v);
    STR *t = str_alloc(0);
    str_set_number(t, v->num.number);
    tmps_push(t);
    return t;
}

// ++ or -- of a value; a number's, a loop counter's, without the call.
inline void step_value(STR *v, uint16_t aflags) {
    if (v->num_ok && v != &str_undef_value)
        str_set_number(v, (aflags & AF_INC) ? v->num.number + 1.0 : v->num.number - 1.0);
    else if (aflags & AF_INC) str_increment(v);
    else str_decrement(v);
}

// An lvalue operand. A step (++, --) is made here and leaves the node's
// result for the operator to write; a plain lvalue is itself what the
// operator writes. Returns the value the operand stacks.
inline STR *lvalue_operand(STR *target, uint16_t aflags, STR *result, STR **written) {
    if (aflags & AF_PRE) {
        step_value(target, aflags);
        if (target->link) mg_set(target->link, target);
        *written = result;
        return target;
    }
    if (aflags & AF_POST) {
        STR *old = temp_copy(target);
        step_value(target, aflags);
        if (target->link) mg_set(target->link, target);
        *written = result;
        return old;
    }
    *written = target;
    return target;
}

// The short path: nodes whose operator is one of these and whose one or
// two operands are plain (a variable, a literal, a scalar subexpression,
// an lvalue) are run without the general pass's bookkeeping, making the
// same stores and calls in the same order. A node is looked at on its
// first run and the answer kept in its flags. Of the run-time rewrites
// only ASSIGN's becomes a short operator (SASSIGN), so it looks again;
// none rewrites a short node.
constexpr std::array<uint16_t, O_OPCODE_COUNT> short_ops = [] {
    std::array<uint16_t, O_OPCODE_COUNT> t{};
    for (unsigned op : {O_POW, O_MULTIPLY, O_DIVIDE, O_MODULO, O_ADD, O_SUBTRACT, O_LT, O_GT, O_LE, O_GE, O_EQ,
                        O_NE, O_NCMP, O_SASSIGN, O_CONCAT, O_SLT, O_SGT, O_SLE, O_SGE, O_SEQ, O_SNE, O_SCMP,
                        O_AELEM, O_LAELEM, O_HELEM, O_LHELEM})
        t[op] = EF_SHORT_SCALAR | EF_SHORT_LIST;
    t[O_ITEM] = EF_SHORT_SCALAR;  // in a list the operand's values are the node's
    t[O_MATCH] = EF_SHORT_SCALAR;  // in a list, the groups
    t[O_NMATCH] = EF_SHORT_SCALAR;
    return t;
}();
constexpr uint64_t kShortKinds = (1ull << A_EXPR) | (1ull << A_STAB) | (1ull << A_LVAL) | (1ull << A_LITERAL) |
                                 (1ull << A_LEXPR) | (1ull << A_ARYSTAB);
constexpr uint16_t kShortBits = EF_SHORT_CALL | EF_SHORT_DEFERRED | EF_SHORT_STEP | EF_SHORT_ASSIGN |
                                 EF_SHORT_NUMBER | EF_SHORT_LEAF | EF_SHORT_SEEN | EF_SHORT_SCALAR | EF_SHORT_LIST;

inline bool is_number_op(unsigned optype) { return optype - O_POW <= O_NCMP - O_POW; }
inline bool is_match_op(unsigned optype) { return optype == O_MATCH || optype == O_NMATCH; }

bool is_leaf_operand(const EXPR_SLOT &a) {
    return (a.kind == A_STAB || a.kind == A_LITERAL) && !(a.flags & AF_LIST);
}
bool is_value_operand(const EXPR_SLOT &a) { return is_leaf_operand(a) || (a.kind == A_EXPR && !(a.flags & AF_LIST)); }

// &&, || and ?: on a value, whose other operands the operator runs itself:
// each a subexpression, a variable or a literal.
inline bool is_choice_op(unsigned optype) { return optype == O_AND || optype == O_OR || optype == O_COND_EXPR; }
uint16_t choice_classify(const EXPR *e) {
    if (e->count != (e->opcode == O_COND_EXPR ? 3 : 2) || !is_value_operand(e->arg[1])) return 0;
    for (int16_t i = 2; i <= e->count; i++) {
        const unsigned kind = e->arg[i].kind;
        if (kind != (A_EXPR | A_DEFERRED) && kind != (A_STAB | A_DEFERRED) && kind != (A_LITERAL | A_DEFERRED))
            return 0;
    }
    return EF_SHORT_DEFERRED | EF_SHORT_SCALAR | EF_SHORT_LIST;
}

uint16_t call_classify(const EXPR *e);

uint16_t short_classify(EXPR *e) {
    uint16_t how = e->opcode < O_OPCODE_COUNT ? short_ops[e->opcode] : 0;
    int16_t n = e->count;
    if (n < 1 || n > 2) how = 0;
    for (int16_t i = 1; i <= n && how; i++) {
        const EXPR_SLOT &a = e->arg[i];
        if (i == 1 && is_element_op(e->opcode)) {  // the array or hash, which the operator reads itself
            if (a.kind != (A_STAB | A_DEFERRED) || n != 2) how = 0;
            continue;
        }
        if (i == 2 && is_match_op(e->opcode)) {  // the pattern, likewise
            if ((a.kind & A_KIND_MASK) != A_SPAT) how = 0;
            continue;
        }
        if (a.kind >= 64 || !((kShortKinds >> a.kind) & 1) || (a.flags & AF_LIST)) how = 0;
    }
    if (how && is_number_op(e->opcode) && n == 2) {
        // pow calls out, which the leaf is built not to do
        if (e->opcode != O_POW && is_leaf_operand(e->arg[1]) && is_leaf_operand(e->arg[2])) how |= EF_SHORT_LEAF;
        else if (is_value_operand(e->arg[1]) && is_value_operand(e->arg[2])) how |= EF_SHORT_NUMBER;
    }
    if (how && e->opcode == O_SASSIGN && e->arg[1].kind == A_LVAL && !(e->arg[1].flags & (AF_PRE | AF_POST)) &&
        is_value_operand(e->arg[2]))
        how |= EF_SHORT_ASSIGN;
    if (how && e->opcode == O_ITEM && (e->arg[1].kind == A_LVAL || e->arg[1].kind == A_LEXPR) &&
        (e->arg[1].flags & (AF_PRE | AF_POST)))
        how |= EF_SHORT_STEP;
    if (how && is_match_op(e->opcode)) how |= EF_SHORT_DEFERRED;
    if (is_choice_op(e->opcode)) how = choice_classify(e);
    if (!how) how = call_classify(e);
    e->flags = static_cast<uint16_t>((e->flags & ~kShortBits) | EF_SHORT_SEEN | how);
    return e->flags;
}

// After a node's operator or operands are rewritten: it is looked at again
// on its next run.
inline void short_forget(EXPR *e) {
    e->flags &= static_cast<uint16_t>(~kShortBits);
    e->run[0] = e->run[1] = nullptr;
}

int16_t eval_full(EXPR *e, int gimme, int16_t sp);

// No expression: its value is undefined.
[[gnu::noinline]] int16_t eval_nothing(int16_t sp) {
    stack_check();
    sp = int16_of(sp + 1);
    grow_to(sp);
    stack->items[sp] = &str_undef_value;
    return sp;
}


// A value operand of the short path (a subexpression, a variable, a
// literal); remaining counts it and those after it.
[[gnu::always_inline]] inline int16_t value_operand(EXPR_SLOT *slot, int16_t sp, int16_t remaining) {
    switch (slot->kind) {
    case A_EXPR:
        sp = expr_eval(slot->p.expr, G_SCALAR, sp);
        grow_to(int16_of(sp + remaining));
        return sp;
    case A_STAB:
        sp = int16_of(sp + 1);
        stack->items[sp] = mg_symbol_scalar(slot->p.stab);
        return sp;
    default:  // A_LITERAL
        sp = int16_of(sp + 1);
        stack->items[sp] = slot->p.str;
        return sp;
    }
}

// A routine's last value operand, after which it stores at or below the
// operand's place, in room made at its entry: nothing more to grow for.
[[gnu::always_inline]] inline void last_value_operand(EXPR_SLOT *slot, int16_t sp) {
    if (slot->kind == A_EXPR) expr_eval(slot->p.expr, G_SCALAR, sp);
    else value_operand(slot, sp, 1);
}

// One operand of the short path; remaining counts it and those after it.
[[gnu::always_inline]] inline int16_t short_operand(EXPR *e, EXPR_SLOT *slot, int16_t sp, int16_t remaining,
                                                    STR **str) {
    STR *target;
    switch (slot->kind) {
    case A_EXPR:
    case A_STAB:
    case A_LITERAL:
        return value_operand(slot, sp, remaining);
    case A_ARYSTAB: {
        ARRAY *ar = array_of(slot->p.stab);
        sp = int16_of(sp + 1);
        stack->items[sp] = ary_get(ar, int16_of(slot->number - mg_arybase), 0);
        return sp;
    }
    case A_STAB | A_DEFERRED:  // an element operator's array or hash
        sp = int16_of(sp + 1);
        stack->items[sp] = &str_undef_value;
        return sp;
    case A_LVAL:
        target = mg_symbol_scalar(slot->p.stab);
        if (!target) err_fatal("panic: A_LVAL");
        sp = int16_of(sp + 1);
        break;
    default:  // A_LEXPR
        sp = expr_eval(slot->p.expr, G_SCALAR, sp);
        grow_to(int16_of(sp + remaining));
        target = stack->items[sp];
        break;
    }
    stack->items[sp] = lvalue_operand(target, slot->flags, e->result, str);
    return sp;
}

// The short routines' exit, the general pass's SET_EXIT: the value written
// is set through its magic, then stacked as the node's value at base + 1.
inline int16_t short_exit(STR *str, int16_t base) {
    if (str->link) mg_set(str->link, str);
    stack->items[base + 1] = str;
    return int16_of(base + 1);
}

// The operand pass and operator stage of the general path for a node
// short_classify admits, in the same order of stores and calls.
[[gnu::noinline, gnu::aligned(64)]] int16_t short_eval(EXPR *e, int, int16_t sp) {
    stack_check();
    const int16_t n = e->count;
    const unsigned optype = e->opcode;
    const int16_t base = sp;
    STR *str = e->result;
    grow_to(int16_of(sp + n));
    sp = short_operand(e, &e->arg[1], sp, n, &str);
    if (n == 2) short_operand(e, &e->arg[2], sp, 1, &str);
    STR **st = stack->items + base;
    if (is_number_op(optype)) {  // the numeric operators first: one test
        str_set_number(str, number_op(optype, st[1], st[2]));
    } else if (optype == O_CONCAT) {
        if (st[1] != str) str_copy(str, st[1]);
        str_append_str(str, st[2]);
    } else if (is_element_op(optype)) {  // the element itself is the value
        st[1] = element_of(optype, e->arg[1].p.stab, st[2]);
        return int16_of(base + 1);
    } else if (is_string_compare(optype)) {
        str_set_number(str, string_compare_of(optype, st[1], st[2]));
    } else {
        STR *from = optype == O_ITEM ? st[1] : st[2];
        if (from != str) copy_value(str, from);
    }
    return short_exit(str, base);
}

// A match or its negation in a scalar: short_eval for a subject and the
// pattern, which the operator reads itself.
[[gnu::noinline]] int16_t short_match(EXPR *e, int, int16_t sp) {
    stack_check();
    const int16_t base = sp;
    STR *str = e->result;
    grow_to(int16_of(sp + 2));
    sp = short_operand(e, &e->arg[1], sp, 2, &str);
    sp = int16_of(sp + 1);
    stack->items[sp] = &str_undef_value;
    int16_t arglast[3] = {base, int16_of(sp - 1), sp};
    do_match(str, e, G_SCALAR, arglast);
    if (e->opcode == O_NMATCH) copy_value(str, str_truth(str) ? &str_no_value : &str_yes_value);
    return short_exit(str, base);
}

// A leaf operand's value, or none where short_eval must fetch it (a
// magical scalar, which its get refreshes).
inline STR *leaf_value(const EXPR_SLOT &a) {
    if (a.kind == A_LITERAL) return a.p.str;
    STR *v = stab_scalar(a.p.stab);
    if (v && (stab_slots(a.p.stab)->sym_flags & SYMF_MAGIC_SCALAR) && v->link) return nullptr;
    return v;
}

// Makes room above top, which it returns: the growing, out of the way of
// a routine that has nothing else to do after an operand.
[[gnu::noinline]] int16_t room_above(int16_t top) {
    grow_to(int16_of(top + 1));
    return top;
}

inline bool leaf_result_plain(const STR *str) { return !str->flags && !str->link && str != &str_undef_value; }

// &&, || and ?: : the general pass's first operand and the places of the
// others, then the operand chosen, run as its re-entry runs it.
// One routine for each of the three, and for a ?: whose test compares two
// variables or literals (cmp, its operator), one for each comparison: a
// test whose operands hold numbers is decided here, without running its
// node, whose value no one reads but the ?: (every store that could be seen,
// a magical or unusual result, goes the node's way).
template <unsigned op, unsigned cmp = 0>
[[gnu::noinline]] int16_t short_choice(EXPR *e, int gimme, int16_t sp) {
    stack_check();
    const int16_t n = op == O_COND_EXPR ? 3 : 2;  // as choice_classify admits
    const int16_t base = sp;
    grow_to(int16_of(sp + n));
    bool truth = false;
    bool decided = false;
    if constexpr (cmp != 0) {
        const EXPR *test = e->arg[1].p.expr;
        const STR *a = leaf_value(test->arg[1]);
        const STR *b = leaf_value(test->arg[2]);
        if (a && b && a->num_ok && b->num_ok && leaf_result_plain(test->result)) [[likely]] {
            truth = number_of(cmp, a->num.number, b->num.number) != 0;
            decided = true;
        }
    }
    if (!decided) {
        sp = value_operand(&e->arg[1], sp, n);
        stack->items[sp + 1] = &str_undef_value;  // the places of the operands run later
        if (n == 3) stack->items[sp + 2] = &str_undef_value;
        truth = str_truth(stack->items[base + 1]);
    }
    int16_t chosen;  // 0: the first operand is the value
    switch (op) {
    case O_AND: chosen = truth ? 2 : 0; break;
    case O_OR: chosen = truth ? 0 : 2; break;
    default: chosen = truth ? 2 : 3; break;  // O_COND_EXPR
    }
    if (!chosen) return int16_of(base + 1);
    EXPR_SLOT *slot = &e->arg[chosen];
    switch (slot->kind & ~A_DEFERRED) {
    case A_EXPR:
        sp = expr_eval(slot->p.expr, (gimme == G_ARRAY || (slot->flags & AF_LIST)) ? G_ARRAY : G_SCALAR, base);
        grow_to(int16_of(sp + 1));
        break;
    case A_STAB:
        sp = int16_of(base + 1);
        stack->items[sp] = mg_symbol_scalar(slot->p.stab);
        break;
    default:  // A_LITERAL
        sp = int16_of(base + 1);
        stack->items[sp] = slot->p.str;
        break;
    }
    if (gimme == G_ARRAY) return sp;
    STR *str = e->result;
    STR *from = stack->items[sp];
    if (from != str) copy_value(str, from);
    return short_exit(str, base);
}

// The same ?: on a comparison of two leaves, when its value is a list (a
// return's, a call's arguments) and the test is decided here: the operand
// chosen is all that is left to run, so the routine keeps nothing of its
// own across it. Any other case is short_choice's.
template <unsigned cmp>
[[gnu::noinline]] int16_t short_choice_list(EXPR *e, int gimme, int16_t sp) {
    stack_check();
    const EXPR *test = e->arg[1].p.expr;
    const STR *a = leaf_value(test->arg[1]);
    const STR *b = leaf_value(test->arg[2]);
    if (gimme != G_ARRAY || sp + 3 > stack->max || !a || !b || !a->num_ok || !b->num_ok ||
        !leaf_result_plain(test->result)) [[unlikely]]
        return short_choice<O_COND_EXPR, cmp>(e, gimme, sp);
    const EXPR_SLOT *slot = &e->arg[number_of(cmp, a->num.number, b->num.number) != 0 ? 2 : 3];
    switch (slot->kind & ~A_DEFERRED) {
    case A_EXPR: {
        const int16_t top = expr_eval(slot->p.expr, G_ARRAY, sp);
        if (top + 1 > stack->max) [[unlikely]] return room_above(top);
        return top;
    }
    case A_STAB:
        stack->items[sp + 1] = mg_symbol_scalar(slot->p.stab);
        return int16_of(sp + 1);
    default:  // A_LITERAL
        stack->items[sp + 1] = slot->p.str;
        return int16_of(sp + 1);
    }
}

// A numeric operator on two value operands, one or both subexpressions:
// short_eval without the lvalue cases, so with less to keep across them.
// One routine for each common operator, and one for any (op 0); the
// arithmetic ones have one more for two subexpressions (`&f($n - 1) +
// &f($n - 2)`), which looks at no operand's kind.
template <unsigned op, bool subexpressions = false>
[[gnu::noinline, gnu::aligned(64)]] int16_t short_number(EXPR *e, int, int16_t sp) {
    stack_check();
    const int16_t base = sp;
    grow_to(int16_of(sp + 2));
    if constexpr (subexpressions) {
        sp = expr_eval(e->arg[1].p.expr, G_SCALAR, sp);
        grow_to(int16_of(sp + 1));
        expr_eval(e->arg[2].p.expr, G_SCALAR, sp);
    } else {
        sp = value_operand(&e->arg[1], sp, 2);
        last_value_operand(&e->arg[2], sp);
    }
    STR **st = stack->items + base;
    STR *str = e->result;
    str_set_number(str, number_op(op ? op : e->opcode, st[1], st[2]));
    return short_exit(str, base);
}

// A variable assigned a value: short_eval for SASSIGN of a plain lvalue.
[[gnu::noinline, gnu::aligned(64)]] int16_t short_assign(EXPR *e, int, int16_t sp) {
    stack_check();
    const int16_t base = sp;
    grow_to(int16_of(sp + 2));
    STR *target = mg_symbol_scalar(e->arg[1].p.stab);
    if (!target) err_fatal("panic: A_LVAL");
    sp = int16_of(sp + 1);
    stack->items[sp] = target;
    last_value_operand(&e->arg[2], sp);
    STR *from = stack->items[base + 2];
    if (from != target) copy_value(target, from);
    return short_exit(target, base);
}

// A variable's or an element's ++ or -- whose value is asked for as a
// scalar: a loop's step, a count. short_eval for an ITEM of that lvalue.
[[gnu::noinline]] int16_t short_step(EXPR *e, int, int16_t sp) {
    const int16_t base = sp;
    grow_to(int16_of(sp + 1));
    STR *target;
    if (e->arg[1].kind == A_LVAL) {
        target = mg_symbol_scalar(e->arg[1].p.stab);
        if (!target) err_fatal("panic: A_LVAL");
        sp = int16_of(sp + 1);
    } else {  // A_LEXPR: the subexpression gives the lvalue
        stack_check();
        sp = expr_eval(e->arg[1].p.expr, G_SCALAR, sp);
        grow_to(int16_of(sp + 1));
        target = stack->items[sp];
    }
    STR *str = e->result;
    const uint16_t aflags = e->arg[1].flags;
    if ((aflags & AF_POST) && !target->flags && target->num_ok && !target->is_glob && target != &str_undef_value) {
        // The old value's temporary is only copied into the result, so the
        // result takes the number itself; the temporary still counts (the
        // statement's limit on temporaries), as the undef value, which
        // releasing leaves alone.
        tmps_push_undef();
        double old = target->num.number;
        step_value(target, aflags);
        if (target->link) mg_set(target->link, target);
        str_set_number(str, old);
        return short_exit(str, base);
    }
    STR *v = lvalue_operand(target, aflags, e->result, &str);
    stack->items[sp] = v;
    if (v != str) copy_value(str, v);
    return short_exit(str, base);
}

// A numeric operator on two variables or literals that hold numbers: a
// loop's test, a subscript's arithmetic. It only reads until the result
// is known, then makes short_eval's stores; whatever it does not expect
// (stack room to make, a text to convert, a zero divisor, a magical
// value) it leaves to short_eval before its first store. So it calls
// nothing and keeps no register of its caller's. In either context, as
// every number operator. One routine for each common operator, with and
// without a literal second operand (`$n - 1`), and one for any (op 0).
template <unsigned op, bool literal2>
[[gnu::noinline, gnu::aligned(64)]] int16_t short_leaf(EXPR *e, int, int16_t sp) {
    if (sp + 2 > stack->max) return short_eval(e, G_SCALAR, sp);
    STR *a = leaf_value(e->arg[1]);
    STR *b = literal2 ? e->arg[2].p.str : leaf_value(e->arg[2]);
    if (!a || !b || !a->num_ok || !b->num_ok) return short_eval(e, G_SCALAR, sp);
    const unsigned optype = op ? op : e->opcode;
    const double x = a->num.number;
    const double y = b->num.number;
    if (optype == O_POW || (optype == O_DIVIDE && y == 0.0) || (optype == O_MODULO && int32_of_double(y) == 0))
        return short_eval(e, G_SCALAR, sp);
    double r = number_of(optype, x, y);
    STR *str = e->result;
    if (!leaf_result_plain(str)) return short_eval(e, G_SCALAR, sp);
    str_set_number(str, r);
    // short_eval stacks a and b, then the result over a
    STR **st = stack->items + sp;
    st[1] = str;
    st[2] = b;
    return int16_of(sp + 1);
}

template <unsigned op>
EXPR_RUN leaf_of(const EXPR *e) {
    return e->arg[2].kind == A_LITERAL ? short_leaf<op, true> : short_leaf<op, false>;
}

EXPR_RUN leaf_routine(const EXPR *e) {
    switch (e->opcode) {
    case O_ADD: return leaf_of<O_ADD>(e);
    case O_SUBTRACT: return leaf_of<O_SUBTRACT>(e);
    case O_MULTIPLY: return leaf_of<O_MULTIPLY>(e);
    case O_LT: return leaf_of<O_LT>(e);
    case O_GT: return leaf_of<O_GT>(e);
    case O_LE: return leaf_of<O_LE>(e);
    case O_GE: return leaf_of<O_GE>(e);
    case O_EQ: return leaf_of<O_EQ>(e);
    case O_NE: return leaf_of<O_NE>(e);
    default: return short_leaf<0, false>;
    }
}

// A ?:'s routine in a context: one that decides a test comparing two
// leaves itself, where it does.
template <unsigned cmp>
EXPR_RUN compare_choice_of(int gimme) {
    return gimme == G_ARRAY ? short_choice_list<cmp> : short_choice<O_COND_EXPR, cmp>;
}

EXPR_RUN choice_routine(const EXPR *e, int gimme) {
    const EXPR_SLOT &t = e->arg[1];
    const EXPR *test = t.kind == A_EXPR ? t.p.expr : nullptr;
    if (!test || test->count != 2 || !is_leaf_operand(test->arg[1]) || !is_leaf_operand(test->arg[2]))
        return short_choice<O_COND_EXPR>;
    switch (test->opcode) {
    case O_LT: return compare_choice_of<O_LT>(gimme);
    case O_GT: return compare_choice_of<O_GT>(gimme);
    case O_LE: return compare_choice_of<O_LE>(gimme);
    case O_GE: return compare_choice_of<O_GE>(gimme);
    case O_EQ: return compare_choice_of<O_EQ>(gimme);
    case O_NE: return compare_choice_of<O_NE>(gimme);
    default: return short_choice<O_COND_EXPR>;
    }
}

template <unsigned op>
EXPR_RUN arithmetic_of(const EXPR *e) {
    const bool subexpressions = e->arg[1].kind == A_EXPR && e->arg[2].kind == A_EXPR;
    return subexpressions ? short_number<op, true> : short_number<op>;
}

EXPR_RUN number_routine(const EXPR *e) {
    switch (e->opcode) {
    case O_ADD: return arithmetic_of<O_ADD>(e);
    case O_SUBTRACT: return arithmetic_of<O_SUBTRACT>(e);
    case O_MULTIPLY: return arithmetic_of<O_MULTIPLY>(e);
    case O_LT: return short_number<O_LT>;
    case O_GT: return short_number<O_GT>;
    case O_LE: return short_number<O_LE>;
    case O_GE: return short_number<O_GE>;
    case O_EQ: return short_number<O_EQ>;
    case O_NE: return short_number<O_NE>;
    default: return short_number<0>;
    }
}

}  // namespace

STAB *exec_underscore() {
    if (!underscore_stab) underscore_stab = expr_underscore();
    return underscore_stab;
}

STR *exec_hash_element(STAB *s, STR *key) { return element_of(O_HELEM, s, key); }

void exec_stack_room(int16_t ix) {
    if (ix < 0) err_fatal("Result stack overflow");
    if (ix > stack->max) {
        int16_t fill = stack->fill;
        ary_put(stack, ix, nullptr);
        stack->fill = fill;
    }
}

// The exits of expr_eval's operator stage, written against its locals: the
// result value str, the stack view st, arglast, and for REENTER the operand
// pass's slot, kind, flags and counters.
//   VALUE_EXIT  stack the result value at base + 1 and return that top.
//   SET_EXIT    the same after the magic assignment of a linked result.
//   NUMBER(x)   set the result value to the number x, then SET_EXIT.
//   STATIC(v)   stack v itself (a static value or another STR) and return.
//   COPY(v)     copy v into the result value, then SET_EXIT.
//   REENTER(k, op)  evaluate operand k alone, then run the operator op.
//   SECOND_OPERAND(op)  evaluate operand 2 as the second of two (the first
//               stays stacked), then run the operator op.
#define VALUE_EXIT goto value_exit
#define SET_EXIT goto set_exit
#define NUMBER(x)                    \
    do {                             \
        str_set_number(str, (x));    \
        goto set_exit;               \
    } while (0)
#define STATIC(v)                    \
    do {                             \
        st[1] = (v);                 \
        return int16_of(arglast[0] + 1); \
    } while (0)
#define COPY(v)                              \
    do {                                     \
        STR *copy_from_ = (v);               \
        if (copy_from_ != str) copy_value(str, copy_from_); \
        goto set_exit;                       \
    } while (0)
#define REENTER(k, op)                                        \
    do {                                                      \
        optype = (op);                                        \
        slot = &e->arg[(k)];                                  \
        kind = slot->kind & ~A_DEFERRED;                      \
        aflags = static_cast<uint16_t>(slot->flags | (gimme == G_ARRAY ? AF_LIST : 0)); \
        i = 1;                                                \
        n = 1;                                                \
        sp = arglast[0];                                      \
        goto eval_operand;                                    \
    } while (0)
#define SECOND_OPERAND(op)                 \
    do {                                   \
        optype = (op);                     \
        slot = &e->arg[2];                 \
        kind = slot->kind;                 \
        aflags = slot->flags;              \
        i = 2;                             \
        n = 2;                             \
        sp = int16_of(arglast[0] + 1);     \
        goto eval_operand;                 \
    } while (0)

namespace {

// exec_wantarray, read where every return reads it.
inline bool call_wants_list() { return call_frame_current && call_frame_current->wantarray; }

// A frame label is "_SUB_": the test every `return` makes on its way out,
// spelt out so that it costs no library call.
inline bool is_sub_label(const char *fl) {
    return fl && fl[0] == '_' && fl[1] == 'S' && fl[2] == 'U' && fl[3] == 'B' && fl[4] == '_' && fl[5] == '\0';
}

// The operator stage of RETURN, REDO, NEXT and LAST: the frame to leave
// to is the innermost one of the label ("_SUB_" for a return).
[[noreturn, gnu::noinline]] void loop_leave(EXPR *e, unsigned optype, int16_t *arglast) {
    const char *label;
    bool sub = optype == O_RETURN;
    if (sub) {
        label = "_SUB_";
        optype = O_LAST;
        if (call_wants_list()) {
            last_value_scalar = nullptr;
            last_value_base = arglast[1];
            last_value_size = int16_of(arglast[2] - arglast[1]);
        } else {
            last_value_scalar = temp_copy(stack->items[arglast[2]]);
        }
    } else {
        label = e->count > 0 ? str_text(e->arg[1].p.str) : nullptr;
    }
    int16_t ix = loop_top;
    if (label) {
        while (loop_top >= 0) {
            const char *fl = loop_stack[loop_top].label;
            if (sub ? is_sub_label(fl) : fl && strcmp(fl, label) == 0) break;
            loop_top = int16_of(loop_top - 1);
        }
        ix = loop_top;
    }
    if (ix < 0) {
        if (label && strcmp(label, "_SUB_") == 0) err_fatal("Can't return outside a subroutine");
        err_fatal("Bad label: %s", label ? label : "<null>");
    }
    if (optype == O_LAST && !last_value_scalar && last_value_size) {
        int d = loop_stack[ix].sp - last_value_base;
        if (d != 0) {
            for (int16_t k = 1; k <= last_value_size; k++) {
                STR *v = stack->items[last_value_base + k];
                stack->items[last_value_base + k + d] = v ? str_temp_copy(v) : v;
            }
        }
        loop_jump(ix, JUMP_LAST);
    }
    loop_jump(ix, static_cast<int>(optype));
}

// A return's copy of its scalar value. The body's newest temporary goes
// when the body ends; when that is an inner call's handed-back number, which
// nothing else holds (`&f($n - 1) + &f($n - 2)` has consumed it), a plain
// number's copy takes its record instead of a new one.
inline STR *return_copy(STR *v) {
    if (tmps_top > tmps_floor && !v->flags && v->num_ok && !v->is_glob) {
        STR *t = tmps_list[tmps_top];
        if (t == call_handed && t != v && !t->flags && t->num_ok && !t->is_glob && !t->link && !t->magic_kind &&
            t->state == SS_PLAIN) {
            t->num.number = v->num.number;
            return t;
        }
    }
    return temp_copy(v);
}

// A return that is its subroutine's last statement: the values go where
// the "_SUB_" frame would have received them, and the body ends by itself.
[[gnu::always_inline]] inline int16_t tail_return(const int16_t *arglast) {
    const int16_t base = arglast[0];
    if (call_wants_list()) [[unlikely]] {
        last_value_scalar = nullptr;
        last_value_base = arglast[1];
        last_value_size = int16_of(arglast[2] - arglast[1]);
        for (int16_t k = 1; k <= last_value_size; k++) {
            STR *v = stack->items[last_value_base + k];
            stack->items[base + k] = v ? str_temp_copy(v) : v;
        }
        return int16_of(base + last_value_size);
    }
    last_value_scalar = return_copy(stack->items[arglast[2]]);
    stack->items[base + 1] = last_value_scalar;
    return int16_of(base + 1);
}

// `return LIST`: the values, then the leap to the "_SUB_" frame.
[[gnu::noinline]] int16_t short_return(EXPR *e, int16_t sp) {
    stack_check();
    int16_t arglast[ARGLAST_SIZE];
    call_operands(e, sp, arglast);
    if (e->flags & EF_TAIL_RETURN) return tail_return(arglast);
    loop_leave(e, O_RETURN, arglast);
}

// A tail return's values for a call that wants a list: tail_return's
// other case, out of the way of the scalar one.
[[gnu::noinline]] int16_t tail_return_list(int16_t sp, int16_t top) {
    const int16_t arglast[ARGLAST_SIZE] = {sp, int16_of(sp + 1), top};
    return tail_return(arglast);
}

// A tail return of one subexpression, `return $n < 2 ? $n : ...`: the
// subexpression run where the operand pass would run it, and for a scalar
// call its last value copied, with nothing kept across the run but sp.
[[gnu::noinline]] int16_t short_return_tail(EXPR *e, int, int16_t sp) {
    stack_check();
    if (!(e->flags & EF_TAIL_RETURN) || sp + 2 > stack->max) [[unlikely]]
        return short_return(e, sp);
    stack->items[sp + 1] = &str_undef_value;
    const EXPR_SLOT *a = &e->arg[2];
    const int16_t top = expr_eval(a->p.expr, (a->flags & AF_LIST) ? G_ARRAY : G_SCALAR, int16_of(sp + 1));
    if (top + 1 > stack->max || call_wants_list()) [[unlikely]] {
        call_stack_room(int16_of(top + 1));
        return tail_return_list(sp, top);
    }
    STR *v = return_copy(stack->items[top]);
    last_value_scalar = v;
    stack->items[sp + 1] = v;
    return int16_of(sp + 1);
}

// A list of variables assigned an array, `local($a, $b) = @_` at the head
// of a subroutine: the assignment's operands, the list's variables and the
// array's elements, stacked in the general pass's order.
[[gnu::noinline]] int16_t list_assign_stacked(EXPR *e, int gimme, int16_t sp) {
    stack_check();
    int16_t arglast[ARGLAST_SIZE];
    arglast[0] = sp;
    EXPR *left = e->arg[1].p.expr;
    const int16_t n = left->count;
    grow_to(int16_of(sp + n + 1));
    for (int16_t i = 1; i <= n; i++) {
        STR *target = mg_symbol_scalar(left->arg[i].p.stab);
        if (!target) err_fatal("panic: A_LVAL");
        sp = int16_of(sp + 1);
        stack->items[sp] = target;
    }
    arglast[1] = sp;
    ARRAY *ar = array_of(e->arg[2].p.expr->arg[1].p.stab);
    int32_t count = ar->fill + 1;
    grow_to(int16_of(sp + count + 1));
    for (int32_t k = 0; k < count; k++) stack->items[sp + 1 + k] = ar->items[k];
    arglast[2] = int16_of(sp + count);
    return do_assign(e, gimme, arglast);
}

// The same list assignment.
[[gnu::noinline]] int16_t short_list_assign(EXPR *e, int gimme, int16_t sp) {
    EXPR *left = e->arg[1].p.expr;
    if (left->count != 1 || gimme == G_ARRAY) return list_assign_stacked(e, gimme, sp);
    STR *only = lone_target(left);
    if (!only) return list_assign_stacked(e, gimme, sp);
    stack_check();
    return lone_assign(e, only, sp);
}

// Which of the call path's short routines fits a node, if any.
uint16_t call_classify(const EXPR *e) {
    if (e->count != 2) return 0;
    const EXPR_SLOT &a1 = e->arg[1];
    const EXPR_SLOT &a2 = e->arg[2];
    switch (e->opcode) {
    case O_SUBR:
    case O_DBSUBR:
    case O_RETURN:
        if (!((a1.kind & A_DEFERRED) || a1.kind == A_NULL || a1.kind == A_WORD)) return 0;
        return a2.kind == A_EXPR || a2.kind == A_STAB || a2.kind == A_NULL ? EF_SHORT_CALL : 0;
    case O_AASSIGN: {
        if (a1.kind != A_LEXPR || !(a1.flags & AF_LIST) || a1.p.expr->opcode != O_LIST) return 0;
        if (a2.kind != A_EXPR || !(a2.flags & AF_LIST) || a2.p.expr->opcode != O_ARRAY) return 0;
        const EXPR *left = a1.p.expr;
        const EXPR *right = a2.p.expr;
        if (left->count < 1 || right->count != 1 || right->arg[1].kind != (A_STAB | A_DEFERRED)) return 0;
        for (int16_t i = 1; i <= left->count; i++)
            if (left->arg[i].kind != A_LVAL || (left->arg[i].flags & (AF_PRE | AF_POST))) return 0;
        return EF_SHORT_CALL;
    }
    default:
        return 0;
    }
}

// A return's routine, in the evaluator's signature.
int16_t short_return_run(EXPR *e, int, int16_t sp) { return short_return(e, sp); }

// The routine that fits a node in a context, from what short_classify
// found: a short one, else the general operand pass.
EXPR_RUN short_routine(const EXPR *e, int gimme) {
    const uint16_t f = e->flags;
    if (f & EF_SHORT_LEAF) return leaf_routine(e);
    const uint16_t want = gimme == G_SCALAR ? EF_SHORT_SCALAR : EF_SHORT_LIST;
    if (f & want) {
        if (f & EF_SHORT_NUMBER) return number_routine(e);
        if (f & EF_SHORT_ASSIGN) return short_assign;
        if (f & EF_SHORT_STEP) return short_step;  // scalar only, as ITEM is
        if (f & EF_SHORT_DEFERRED) {
            if (is_match_op(e->opcode)) return short_match;
            if (e->opcode == O_AND) return short_choice<O_AND>;
            if (e->opcode == O_OR) return short_choice<O_OR>;
            return choice_routine(e, gimme);
        }
        return short_eval;
    }
    if (f & EF_SHORT_CALL) {
        if (e->opcode == O_AASSIGN) return short_list_assign;
        if (e->opcode == O_RETURN) return e->arg[2].kind == A_EXPR ? short_return_tail : short_return_run;
        return sub_call_short;
    }
    return eval_full;
}

// A node's first run, or its first after a rewrite: it is looked at, and
// the routines it runs by from now on are kept in it.
[[gnu::noinline]] int16_t eval_first(EXPR *e, int gimme, int16_t sp) {
    short_classify(e);
    e->run[0] = short_routine(e, G_SCALAR);
    e->run[1] = short_routine(e, G_ARRAY);
    return e->run[gimme != G_SCALAR](e, gimme, sp);
}

}  // namespace

bool call_head_fits(const EXPR *e) {
    return e->opcode == O_AASSIGN && (e->flags & EF_LOCAL) && call_classify(e) == EF_SHORT_CALL &&
           e->arg[1].p.expr->count == 1;
}


// expr_eval's ways in for a node without a kept routine.
int16_t expr_eval_nothing(int16_t sp) { return eval_nothing(sp); }
int16_t expr_eval_first(EXPR *e, int gimme, int16_t sp) { return eval_first(e, gimme, sp); }

namespace {

// Aligned to a cache line: where the linker happened to place the operator
// dispatch moved a numeric loop's time by 7%.
[[gnu::noinline, gnu::aligned(64)]] int16_t eval_full(EXPR *e, int gimme, int16_t sp) {
    stack_check();
    int16_t n = e->count;
    unsigned optype = e->opcode;
    int16_t arglast[ARGLAST_SIZE];
    arglast[0] = sp;
    STR *str = e->result;
    int lvalue_taken = 0;
    int i = 0;
    EXPR_SLOT *slot = nullptr;
    unsigned kind = 0;
    uint16_t aflags = 0;
    STR *target = nullptr;
    STR **st;
    grow_to(int16_of(sp + (n > 0 ? n : 1)));

next_operand:
    if (++i > n) goto operator_stage;
    slot = &e->arg[i];
    kind = slot->kind;
    aflags = slot->flags;
    if ((kind & A_DEFERRED) || kind == A_NULL || kind == A_SPAT || kind == A_WORD) {
        sp = int16_of(sp + 1);
        stack->items[sp] = &str_undef_value;
        goto operand_done;
    }
eval_operand:
    switch (kind & A_KIND_MASK) {
    case A_EXPR:
        sp = expr_eval(slot->p.expr, (aflags & AF_LIST) ? G_ARRAY : G_SCALAR, sp);
        grow_to(int16_of(sp + (n - i) + 1));
        break;
    case A_CMD:
        sp = cmd_exec(slot->p.cmd, gimme, sp);
        grow_to(int16_of(sp + (n - i) + 1));
        break;
    case A_STAB:
        sp = int16_of(sp + 1);
        stack->items[sp] = mg_symbol_scalar(slot->p.stab);
        break;
    case A_LVAL:
        target = mg_symbol_scalar(slot->p.stab);
        if (!target) err_fatal("panic: A_LVAL");
        sp = int16_of(sp + 1);
        goto lvalue_step;
    case A_LEXPR:
        if (aflags & AF_LIST) {
            sp = expr_eval(slot->p.expr, G_ARRAY, sp);
            grow_to(int16_of(sp + (n - i) + 1));
            break;
        }
        sp = expr_eval(slot->p.expr, G_SCALAR, sp);
        grow_to(int16_of(sp + (n - i) + 1));
        target = stack->items[sp];
        goto lvalue_step;
    case A_LARYLEN: {
        ARRAY *ar = array_of(slot->p.stab);
        target = ar->lenvar;
        if (!target) err_fatal("panic: A_LEXPR");
        if (!(optype == O_SASSIGN && !(aflags & (AF_PRE | AF_POST))))
            str_set_number(target, ar->fill + mg_arybase);
        sp = int16_of(sp + 1);
        goto lvalue_step;
    }
    case A_LARYSTAB:
        target = ary_get(array_of(slot->p.stab), int16_of(slot->number - mg_arybase), 1);
        sp = int16_of(sp + 1);
        goto lvalue_step;
    case A_LITERAL:
        sp = int16_of(sp + 1);
        stack->items[sp] = slot->p.str;
        break;
    case A_DOUBLEQUOTE:
        sp = int16_of(sp + 1);
        interp_expand(str, slot->p.str, sp);
        stack->items[sp] = str;
        break;
    case A_BACKTICK:
        sp = backtick_operand(str, slot->p.str, gimme, sp);
        grow_to(int16_of(sp + (n - i) + 1));
        break;
    case A_READ:
    case A_INDREAD:
    case A_GLOB: {
        int done = 0;
        sp = read_operand(slot, kind & A_KIND_MASK, i, &gimme, &str, sp, optype, &done);
        if (done) return sp;
        grow_to(int16_of(sp + (n - i) + 1));
        break;
    }
    case A_ARYLEN: {
        ARRAY *ar = array_of(slot->p.stab);
        str_set_number(ar->lenvar, ar->fill + mg_arybase);
        sp = int16_of(sp + 1);
        stack->items[sp] = ar->lenvar;
        break;
    }
    case A_ARYSTAB: {
        ARRAY *ar = array_of(slot->p.stab);
        sp = int16_of(sp + 1);
        stack->items[sp] = ary_get(ar, int16_of(slot->number - mg_arybase), 0);
        break;
    }
    case A_STAR: {
        // A copy: the symbol's own text is its record, not its name.
        STR *v = str_temp_copy(sym_glob_value(slot->p.stab));
        sp = int16_of(sp + 1);
        stack->items[sp] = v;
        break;
    }
    case A_LSTAR:
        sp = int16_of(sp + 1);
        stack->items[sp] = slot->p.stab;
        str = slot->p.stab;
        break;
    case A_WANTARRAY:
        sp = int16_of(sp + 1);
        stack->items[sp] = exec_wantarray() ? &str_yes_value : &str_no_value;
        break;
    case A_LENSTAB: {
        STAB *s = slot->p.stab;
        STR *v = stab_scalar(s);
        uint32_t len;
        if ((stab_slots(s)->sym_flags & SYMF_MAGIC_SCALAR) && v->link) len = mg_scalar_length(v->link);
        else len = str_length(v);
        str_set_number(str, uint16_of(len));
        sp = int16_of(sp + 1);
        stack->items[sp] = str;
        break;
    }
    default:
        sp = int16_of(sp + 1);
        stack->items[sp] = &str_undef_value;
        break;
    }
    goto operand_done;
lvalue_step:
    lvalue_taken = 1;
    stack->items[sp] = lvalue_operand(target, aflags, e->result, &str);
operand_done:
    if (i < ARGLAST_SIZE) arglast[i] = sp;
    goto next_operand;

operator_stage:
    st = stack->items + arglast[0];
    switch (optype) {
    case O_RCAT:
        SET_EXIT;
    case O_ITEM:
        if (gimme == G_ARRAY) return sp;
        COPY(st[1]);
    case O_SCALAR:
        COPY(st[1]);
    case O_ITEM2:
    case O_ITEM3:
        if (gimme == G_ARRAY) return sp;
        COPY(stack->items[arglast[1]]);
    case O_CONCAT:
        if (st[1] != str) str_copy(str, st[1]);
        str_append_str(str, st[2]);
        SET_EXIT;
    case O_REPEAT: {
        if (gimme == G_ARRAY && (e->arg[1].flags & AF_LIST)) return do_repeat_list(arglast);
        if (st[1] != str) str_copy(str, st[1]);
        int16_t count = int16_value(st[2]);
        if (count >= 1) {
            uint32_t len = str_length(str);
            uint32_t total = len * static_cast<uint32_t>(count);
            if (total >= 65535u) err_fatal("Allocation too large: %lx\n", static_cast<long>(total + 1));
            STR *copy = str_from_text(str_text(str), len);
            if (len == 0) str_set_text(copy, "");
            str_reserve(str, total + 1);
            mem_repeat(str->buf, copy->buf, static_cast<int32_t>(len), count);
            str->length = uint16_of(total);
            str->buf[total] = '\0';
            str->flags = SF_TEXT_OK;
            str->num_ok = 0;
            str_release(copy);
        } else {
            if (opt_warn && st[2]->flags && !str_is_numeric(st[2])) err_warn("Right operand of x is not numeric");
            str_copy(str, &str_no_value);
        }
        SET_EXIT;
    }
    case O_MATCH:
        sp = do_match(str, e, gimme, arglast);
        if (gimme == G_ARRAY) return sp;
        SET_EXIT;
    case O_NMATCH:
        do_match(str, e, G_SCALAR, arglast);
        COPY(str_truth(str) ? &str_no_value : &str_yes_value);
    case O_SUBST:
        return do_subst(str, e, arglast[0]);
    case O_NSUBST:
        sp = do_subst(str, e, arglast[0]);
        str_set_text(e->result, str_truth(e->result) ? "" : "1");
        return sp;
    case O_ASSIGN:
        if (e->arg[1].flags & AF_LIST) {
            if (n == 1) {
                e->opcode = O_LOCAL;
                arglast[2] = arglast[1];
            } else {
                e->opcode = O_AASSIGN;
                short_forget(e);
            }
            return do_assign(e, gimme, arglast);
        }
        e->opcode = O_SASSIGN;
        short_forget(e);
        if (str->is_glob == GLOB_SYMBOL) return assign_glob(str, st[2], arglast);
        COPY(st[2]);
    case O_LOCAL:
        arglast[2] = arglast[1];
        return do_assign(e, gimme, arglast);
    case O_AASSIGN:
        return do_assign(e, gimme, arglast);
    case O_SASSIGN:
        if (str->is_glob == GLOB_SYMBOL) return assign_glob(str, st[2], arglast);
        COPY(st[2]);
    case O_CHOP:
        str = e->result;
        for (int16_t k = int16_of(arglast[0] + 1); k <= arglast[1]; k++) do_chop(str, stack->items[k]);
        VALUE_EXIT;
    case O_DEFINED:
        if (e->arg[1].kind & A_DEFERRED) return do_defined(str, e, gimme, arglast);
        STATIC((str->flags || str->num_ok) ? &str_yes_value : &str_no_value);
    case O_UNDEF:
        if (e->arg[1].kind & A_DEFERRED) return do_undef(str, e, gimme, arglast);
        if (str != stab_scalar(exec_underscore()) && str != e->result) {
            str_undef(str);
            if (str->link) mg_set(str->link, str);
        }
        STATIC(&str_undef_value);
    case O_STUDY:
        return do_study(str, e, gimme, arglast);
    case O_POW:
    case O_MULTIPLY:
    case O_DIVIDE:
    case O_MODULO:
    case O_ADD:
    case O_SUBTRACT:
    case O_LT:
    case O_GT:
    case O_LE:
    case O_GE:
    case O_EQ:
    case O_NE:
    case O_NCMP:
        NUMBER(number_op(optype, st[1], st[2]));
    case O_LEFT_SHIFT:
    case O_RIGHT_SHIFT: {
        uint32_t x = static_cast<uint32_t>(int32_value(st[1]));
        unsigned count = static_cast<uint8_t>(int16_value(st[2]) & 0xFF);
        // Counts of 32 and more: the processor masks the count to 5 bits.
        count &= 31;
        NUMBER(unsigned_number(optype == O_LEFT_SHIFT ? x << count : x >> count));
    }
    case O_BIT_AND:
    case O_XOR:
    case O_BIT_OR: {
        if (lex_vec_used && !st[1]->num_ok && !st[2]->num_ok) {
            do_bitop(optype, str, st[1], st[2]);
            VALUE_EXIT;
        }
        uint32_t a = static_cast<uint32_t>(int32_value(st[1]));
        uint32_t b = static_cast<uint32_t>(int32_value(st[2]));
        uint32_t r = optype == O_BIT_AND ? (a & b) : optype == O_XOR ? (a ^ b) : (a | b);
        NUMBER(unsigned_number(r));
    }
    case O_AND:
        if (str_truth(st[1])) REENTER(2, O_ITEM2);
        if (lvalue_taken) COPY(st[1]);
        STATIC(st[1]);
    case O_OR:
        if (!str_truth(st[1])) REENTER(2, O_ITEM2);
        if (lvalue_taken) COPY(st[1]);
        STATIC(st[1]);
    case O_COND_EXPR:
        if (str_truth(st[1])) REENTER(2, O_ITEM2);
        REENTER(3, O_ITEM3);
    case O_COMMA:
        if (gimme == G_ARRAY) return sp;
        STATIC(st[2]);
    case O_NEGATE:
        NUMBER(-str_number(st[1]));
    case O_NOT:
        NUMBER(str_truth(st[1]) ? 0 : 1);
    case O_COMPLEMENT:
        if (lex_vec_used && !st[1]->num_ok) {
            if (st[1] != str) str_copy(str, st[1]);
            uint32_t len = str_length(str);
            for (uint32_t k = 0; k < len; k++) str->buf[k] = static_cast<char>(~str->buf[k]);
            VALUE_EXIT;
        }
        NUMBER(unsigned_number(~static_cast<uint32_t>(int32_value(st[1]))));
    case O_TRANS: {
        int count = do_trans(str, e);
        str = e->result;
        NUMBER(count);
    }
    case O_NTRANS: {
        int count = do_trans(str, e);
        str = e->result;
        str_set_text(str, count == 0 ? "1" : "");
        VALUE_EXIT;
    }
    case O_EACH:
        return do_each(str, hash_of(e->arg[1].p.stab), gimme, arglast);
    case O_VALUES:
    case O_KEYS:
        return do_keys_values(str, hash_of(e->arg[1].p.stab), optype, gimme, arglast);
    case O_LARRAY:
    case O_LHASH: {
        STAB *s = e->arg[1].p.stab;
        if (optype == O_LARRAY) sym_ensure_array(s);
        else sym_ensure_hash(s);
        str->flags = 0;
        str->num_ok = 0;
        str->num.datum = s;
        str->state = optype == O_LARRAY ? SS_WHOLE_ARRAY : SS_WHOLE_HASH;
        VALUE_EXIT;
    }
    case O_ARRAY: {
        ARRAY *ar = array_of(e->arg[1].p.stab);
        int32_t count = ar->fill + 1;
        if (gimme == G_ARRAY) {
            sp = arglast[0];
            grow_to(int16_of(sp + count + 1));
            for (int32_t k = 0; k < count; k++) stack->items[sp + 1 + k] = ar->items[k];
            return int16_of(sp + count);
        }
        NUMBER(count);
    }
    case O_AELEM:
    case O_LAELEM:
    case O_HELEM:
    case O_LHELEM:
        STATIC(element_of(optype, e->arg[1].p.stab, st[2]));
    case O_DELETE: {
        STAB *s = e->arg[1].p.stab;
        STR *key = st[2];
        const char *k = str_text(key);
        STR *v = htab_remove(hash_of(s), k, str_length(key));
        if (!env_stab) env_stab = sym_lookup("ENV", 1);
        if (s == env_stab) env_set(k, nullptr);
        if (!v) STATIC(&str_undef_value);
        STATIC(str_make_temp(v));
    }
    case O_LSLICE: return do_slice(e->arg[1].p.stab, str, SLICE_LIST, 0, gimme, arglast);
    case O_ASLICE: return do_slice(e->arg[1].p.stab, str, SLICE_ARRAY, 0, gimme, arglast);
    case O_HSLICE: return do_slice(e->arg[1].p.stab, str, SLICE_HASH, 0, gimme, arglast);
    case O_LASLICE: return do_slice(e->arg[1].p.stab, str, SLICE_ARRAY, 1, gimme, arglast);
    case O_LHSLICE: return do_slice(e->arg[1].p.stab, str, SLICE_HASH, 1, gimme, arglast);
    case O_SPLICE:
        return do_splice(array_of(e->arg[1].p.stab), gimme, arglast);
    case O_PUSH: {
        ARRAY *ar = array_of(e->arg[1].p.stab);
        if (arglast[2] - arglast[1] == 1) {
            STR *v = str_alloc(0);
            str_copy(v, st[2]);
            ary_append(ar, v);
            STATIC(v);
        }
        STATIC(do_push(ar, arglast));
    }
    case O_UNSHIFT: {
        ARRAY *ar = array_of(e->arg[1].p.stab);
        if (arglast[2] - arglast[1] == 1) {
            STR *v = str_alloc(0);
            str_copy(v, st[2]);
            ary_prepend_slots(ar, 1);
            ary_put(ar, 0, v);
        } else {
            do_unshift(ar, arglast);
        }
        NUMBER(ar->fill + 1);
    }
    case O_POP:
    case O_SHIFT: {
        ARRAY *ar = array_of(e->arg[1].p.stab);
        STR *v = optype == O_POP ? ary_take_last(ar) : ary_take_first(ar);
        if (!v) STATIC(&str_undef_value);
        if (ar->owns & AF_OWNS) drop_removed(v);
        STATIC(v);
    }
    case O_UNPACK:
        return do_unpack(str, gimme, arglast);
    case O_SPLIT:
        return do_split(str, e->arg[2].p.spat, int16_value(st[3]), gimme, arglast);
    case O_LENGTH:
        NUMBER(uint16_of(str_length(st[1])));
    case O_SPRINTF:
        do_sprintf(str, sp - arglast[0], st + 1);
        VALUE_EXIT;
    case O_SUBSTR: {
        STR *target = st[1];
        bool lvalue = target == str;
        if (lvalue) str = e->result;
        int32_t len1 = static_cast<int32_t>(str_length(target));
        int32_t off = int16_value(st[2]) - mg_arybase;
        if (off < 0) off = len1 + mg_arybase + off;
        if (off < 0 || off > len1) {
            str_set_text(str, "");
            VALUE_EXIT;
        }
        int32_t len = n >= 3 ? int16_value(st[3]) : len1;
        if (len < 0) len = 0;
        if (len > len1 - off) len = len1 - off;
        str_set_counted(str, str_text(target) + off, static_cast<uint32_t>(len));
        if (lvalue) {
            str->link = target;
            target->magic_kind = 's';
            str->lv_offset = int16_of(off);
            str->lv_length = int16_of(len);
        }
        VALUE_EXIT;
    }
    case O_PACK:
        do_pack(str, arglast);
        VALUE_EXIT;
    case O_GREP:
        return do_grep(e, str, gimme, arglast);
    case O_JOIN:
        do_join(str, arglast);
        VALUE_EXIT;
    case O_SLT:
    case O_SGT:
    case O_SLE:
    case O_SGE:
    case O_SEQ:
    case O_SNE:
    case O_SCMP:
        NUMBER(string_compare_of(optype, st[1], st[2]));
    case O_SUBR:
    case O_DBSUBR:
        return do_subr(e, gimme, arglast);
    case O_CALLER:
        return do_caller(e, n, gimme, arglast);
    case O_SORT:
        return do_sort(str, e, gimme, arglast);
    case O_REVERSE:
        if (gimme == G_ARRAY) return do_reverse(arglast);
        return do_string_reverse(str, arglast);
    case O_RESET:
        str_reset_vars(n >= 1 ? str_text(st[1]) : "", cmd_current ? cmd_current->package : sym_main_package);
        NUMBER(1);
    case O_LIST:
        if (gimme == G_ARRAY) return sp;
        if (sp > arglast[0]) STATIC(stack->items[sp]);
        STATIC(&str_undef_value);
    case O_RETURN:
        if (e->flags & EF_TAIL_RETURN) return tail_return(arglast);
        loop_leave(e, optype, arglast);
    case O_REDO:
    case O_NEXT:
    case O_LAST:
        loop_leave(e, optype, arglast);
    case O_DUMP:
    case O_GOTO: {
        // A bare `dump` has no label operand.
        const char *t = e->count >= 1 ? str_text(e->arg[1].p.str) : "";
        goto_label_pending = *t ? const_cast<char *>(t) : nullptr;
        if (optype == O_DUMP) {
            drv_dump_flag = 1;
            drv_dump();
        }
        _longjmp(drv_restart, 1);
    }
    case O_INDEX: {
        STR *text = st[1];
        char *t = str_text(text);
        int32_t len = static_cast<int32_t>(str_length(text));
        int32_t start = n >= 3 ? int16_value(st[3]) - mg_arybase : 0;
        if (start < 0) start = 0;
        if (start > len) start = len;
        STR *sought = st[2];
        str_text(sought);
        char *found = bm_find(t + start, t + len, sought);
        NUMBER(found ? mg_arybase + (found - t) : mg_arybase - 1);
    }
    case O_RINDEX: {
        STR *text = st[1];
        char *t = str_text(text);
        int32_t len = static_cast<int32_t>(str_length(text));
        char *s = str_text(st[2]);
        int32_t slen = static_cast<int32_t>(str_length(st[2]));
        int32_t end = n >= 3 ? int16_value(st[3]) - mg_arybase + slen : len;
        if (end < 0) end = 0;
        if (end > len) end = len;
        char *found = text_find_last(t, t + end, s, s + slen);
        NUMBER(found ? mg_arybase + (found - t) : mg_arybase - 1);
    }
    case O_TIMES:
        return do_times(str, gimme, arglast);
    case O_CRYPT:
        err_fatal("The crypt() function is unimplemented due to excessive paranoia.");
    case O_ATAN2:
        NUMBER(atan2(str_number(st[1]), str_number(st[2])));
    case O_SIN:
    case O_COS:
    case O_EXP:
    case O_LOG:
    case O_SQRT:
    case O_INT: {
        double a = str_number(n < 1 ? stab_scalar(exec_underscore()) : st[1]);
        switch (optype) {
        case O_SIN: NUMBER(sin(a));
        case O_COS: NUMBER(cos(a));
        case O_EXP: NUMBER(exp(a));
        case O_LOG:
            if (a <= 0) err_fatal("Can't take log of %g\n", a);
            NUMBER(log(a));
        case O_SQRT:
            if (a < 0) err_fatal("Can't take sqrt of %g\n", a);
            NUMBER(sqrt(a));
        default: {
            double ip;
            if (a < 0) {
                modf(-a, &ip);
                NUMBER(-ip);
            }
            modf(a, &ip);
            NUMBER(ip);
        }
        }
    }
    case O_RAND: {
        double limit = n >= 1 ? str_number(st[1]) : 1.0;
        if (limit == 0) limit = 1.0;
        NUMBER(scaled_rand(limit));
    }
    case O_SRAND: {
        int16_t seed = n >= 1 ? int16_value(st[1]) : int16_of(static_cast<long long>(time(nullptr)));
        plat_srand(static_cast<uint16_t>(seed));
        STATIC(&str_yes_value);
    }
    case O_ORD: {
        STR *v = n < 1 ? stab_scalar(exec_underscore()) : st[1];
        NUMBER(str_length(v) ? static_cast<unsigned char>(str_text(v)[0]) : 0);
    }
    case O_HEX: {
        STR *v = n < 1 ? stab_scalar(exec_underscore()) : st[1];
        NUMBER(unsigned_number(num_scan_hex(str_text(v), 99, nullptr)));
    }
    case O_OCT: {
        STR *v = n < 1 ? stab_scalar(exec_underscore()) : st[1];
        const char *t = str_text(v);
        while (chr_is_space(*t)) t++;
        while (*t == '0') t++;
        if (*t == 'x') NUMBER(unsigned_number(num_scan_hex(t + 1, 99, nullptr)));
        NUMBER(unsigned_number(num_scan_octal(t, 99, nullptr)));
    }
    case O_RANGE:
        return do_range(gimme, arglast);
    case O_FLIP_OR_RANGE:
        if (gimme == G_ARRAY) {
            if ((e->arg[1].kind & A_KIND_MASK) == A_LITERAL && (e->arg[2].kind & A_KIND_MASK) == A_LITERAL) {
                st[2] = e->arg[2].p.str;
                sp = do_range(gimme, arglast);
                int32_t count = sp - arglast[0];
                str_release(e->arg[1].p.str);
                str_release(e->arg[2].p.str);
                e->arg[1].p.str = nullptr;
                e->arg[2].p.str = nullptr;
                e->opcode = O_ARRAY;
                e->count = 1;
                STAB *gen = sym_generate();
                e->arg[1].p.stab = gen;
                e->arg[1].kind = A_STAB | A_DEFERRED;
                e->arg[1].flags = 0;
                e->arg[2].kind = A_NULL;
                ARRAY *ar = array_of(gen);
                ary_set_last_index(ar, int16_of(count - 1));
                for (int32_t k = count - 1; k >= 0; k--)
                    ary_put(ar, int16_of(k), str_duplicate(stack->items[arglast[0] + 1 + k]));
                return sp;
            }
            e->opcode = O_RANGE;
            e->count = 2;
            e->arg[2].flags &= static_cast<uint16_t>(~AF_LIST);
            e->arg[2].kind &= static_cast<uint16_t>(~A_DEFERRED);
            SECOND_OPERAND(O_RANGE);
        }
        e->opcode = O_FLIP;
        [[fallthrough]];
    case O_FLIP:
        if (!flip_test(&e->arg[1], st[1])) {
            str_set_text(str, "");
            VALUE_EXIT;
        }
        e->arg[2].kind &= static_cast<uint16_t>(~A_DEFERRED);
        e->arg[1].kind |= A_DEFERRED;
        e->opcode = O_FLOP;
        if (e->flags & EF_TWO_DOTS) {
            str_set_number(str, 0);
            SECOND_OPERAND(O_FLOP);
        }
        str_set_number(str, 1);
        VALUE_EXIT;
    case O_FLOP:
        str_increment(str);
        if (flip_test(&e->arg[2], st[2])) {
            e->opcode = O_FLIP;
            e->arg[1].kind &= static_cast<uint16_t>(~A_DEFERRED);
            e->arg[2].kind |= A_DEFERRED;
            str_append_text(str, "E0");
        }
        VALUE_EXIT;
    case O_REQUIRE:
    case O_DOFILE:
    case O_EVAL: {
        STR *text = (n < 1 || (e->arg[1].kind & A_KIND_MASK) == A_NULL) ? stab_scalar(exec_underscore()) : st[1];
        return eval_text_or_file(text, optype, cmd_current ? cmd_current->package : sym_main_package, 0, gimme,
                                 arglast);
    }
    case O_TRY:
        return eval_block_run(e->arg[1].p.cmd, gimme, arglast);
    case O_EVALONCE: {
        sp = eval_text_or_file(st[1], O_EVAL, cmd_current ? cmd_current->package : sym_main_package, 1, gimme,
                               arglast);
        if (cmd_eval_root) {
            if (e->opcode == O_EVALONCE) {
                str_release(e->arg[1].p.str);
                e->arg[1].p.cmd = cmd_eval_root;
                e->arg[1].kind = A_CMD | A_DEFERRED;
                e->opcode = O_TRY;
            } else {
                // A recursive call ran this node while the text was compiled
                // and the node already holds that run's tree.
                cmd_release_chain(cmd_eval_root);
            }
            cmd_eval_root = nullptr;
        }
        return sp;
    }
    case O_HASH: {
        HASH *tb = hash_of(e->arg[1].p.stab);
        if (gimme == G_ARRAY) return do_keys_values(str, tb, optype, gimme, arglast);
        if (tb->used == 0) {
            str_set_number(str, 0);
            VALUE_EXIT;
        }
        char buf[40];
        snprintf(buf, sizeof buf, "%d/%d", tb->used, tb->mask + 1);
        str_set_text(str, buf);
        VALUE_EXIT;
    }
    case O_VEC:
        return do_vec(st[1] == str ? 1 : 0, e->result, arglast);
    case O_SYSCALL:
        do_syscall();
    case O_LOCALTIME:
    case O_GMTIME: {
        int32_t when = n < 1 ? static_cast<int32_t>(time(nullptr)) : int32_value(st[1]);
        if (gimme != G_ARRAY) STATIC(&str_undef_value);
        return do_time_list(str, when, optype == O_LOCALTIME, gimme, arglast);
    }
    case O_READLINK:
        STATIC(&str_undef_value);
    case O_FTSVTX:
        STATIC(&str_no_value);
    case O_ALARM: err_fatal("Unsupported function alarm");
    case O_FORK: err_fatal("Unsupported function fork");
    case O_WAIT:
    case O_WAITPID: err_fatal("Unsupported function wait");
    case O_CHOWN: err_fatal("Unsupported function chown");
    case O_KILL: err_fatal("Unsupported function kill");
    case O_UMASK: err_fatal("Unsupported function umask");
    case O_LINK: err_fatal("Unsupported function link");
    case O_GETPPID: err_fatal("Unsupported function getppid");
    case O_CHROOT: err_fatal("Unsupported function chroot");
    case O_SYMLINK: err_fatal("Unsupported function symlink");
    case O_GETLOGIN: err_fatal("Unsupported function getlogin");
    case O_PIPE: err_fatal("Unsupported function pipe");
    case O_GETPGRP: err_fatal("The getpgrp() function is unimplemented on this machine");
    case O_SETPGRP: err_fatal("The setpgrp() function is unimplemented on this machine");
    case O_GETPRIORITY: err_fatal("The getpriority() function is unimplemented on this machine");
    case O_SETPRIORITY: err_fatal("The setpriority() function is unimplemented on this machine");
    case O_FLOCK: err_fatal("The flock() function is unimplemented on this machine");
    case O_SSELECT: err_fatal("select not implemented");
    case O_DBMOPEN:
    case O_DBMCLOSE: err_fatal("No dbm or ndbm on this machine");
    default:
        if (optype >= O_SOCKET && optype <= O_GETPEERNAME) err_fatal("Unsupported socket function");
        if (optype >= O_GPWNAM && optype <= O_EPWENT) err_fatal("Unsupported password function");
        if (optype >= O_GGRNAM && optype <= O_EGRENT) err_fatal("Unsupported group function");
        if (optype >= O_MSGGET && optype <= O_SHMWRITE) err_fatal("System V IPC is not implemented on this machine");
        if (optype == O_NULL || optype >= O_OPCODE_COUNT) VALUE_EXIT;
        return exec_handle_op(e, optype, str, gimme, arglast);
    }

set_exit:
    if (str->link) mg_set(str->link, str);
value_exit:
    stack->items[arglast[0] + 1] = str;
    return int16_of(arglast[0] + 1);
}

}  // namespace

#undef VALUE_EXIT
#undef SET_EXIT
#undef NUMBER
#undef STATIC
#undef COPY
#undef REENTER
#undef SECOND_OPERAND
