// The statement executor. cmd_exec walks a statement chain: for each
// statement it decides the condition, preferably by the statement's
// short-cut (a test of one variable against a stored constant, a line read,
// a foreach step) and otherwise by evaluating the condition's tree, then acts
// by the statement type. Loops and blocks push a LOOP_FRAME whose jump point
// `next`, `last` and `redo` come back to; a pending `goto` label turns the
// walk into a search.
//
// Jumps land here through _longjmp, so this file keeps no object with a
// destructor alive across a call, and every local that changes after the
// jump point is set and is read after a jump is volatile.
#include "exec/run/eval.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/tree/expr.h"
#include "compiler/tree/spat.h"
#include "exec/run/drop.h"
#include "exec/run/save.h"
#include "exec/run/subr.h"
#include "values/check.h"
#include "values/mem.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/record.h"
#include "compiler/error.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "values/stack_guard.h"
#include "values/stab.h"
#include "values/str.h"

LOOP_FRAME *loop_stack = nullptr;
int16_t loop_top = -1;
uint16_t loop_max = 0;

char *goto_label_pending = nullptr;
STR *last_value_scalar = nullptr;
int16_t last_value_base = 0;
int16_t last_value_size = 0;
char *match_hint = nullptr;

namespace {

STR chop_result_value;

constexpr uint16_t kLoopStep = 128;

// The list end while the running value is a scalar.
constexpr int16_t kNoListEnd = -2;

// What a short-cut test leaves the statement loop to do.
enum class OUTCOME : uint8_t {
    EVALUATE,   // not decided: evaluate the condition
    STEP,       // decided, through the flip-flop step
    TEST,       // decided, straight to the test of match
    SKIP,       // the statement is skipped
};

inline int16_t save_level() { return savestack->fill; }

inline void unwind_to(int16_t level) {
    if (savestack->fill > level) restorelist(level);
}

// The scalar a short-cut tests, through the magic get when it is magical.
STR *short_variable(CMD *c) {
    return mg_symbol_scalar(c->short_stab);
}

// Sets the match variables after a literal short-cut decided a hit.
void set_match_vars(const char *pre, uint32_t prelen, const char *hit, uint32_t hitlen, const char *post,
                    uint32_t postlen) {
    mg_current_pattern = nullptr;
    if (exec_prematch_stab) str_set_counted(stab_scalar(exec_prematch_stab), pre, prelen);
    if (exec_amper_stab) str_set_counted(stab_scalar(exec_amper_stab), hit, hitlen);
    if (exec_postmatch_stab) str_set_counted(stab_scalar(exec_postmatch_stab), post, postlen);
}

// The line read of the READ_LINE and READ_INDIRECT short-cuts: always
// decided, except that the condition is evaluated while the <> stream has
// not started yet.
OUTCOME shortcut_read(STR **retstr, int *match) {
    STAB *h = mg_last_read_handle;
    IOREC *io = stab_io(h);
    STR *underscore = stab_scalar(exec_underscore());
    *retstr = underscore;
    FILE *s = io ? io->ifp : nullptr;
    for (;;) {
        if (s && str_read_record(underscore, s, 0)) {
            *match = !(underscore->length == 1 && underscore->buf[0] == '0');
            io->lines++;
            return OUTCOME::STEP;
        }
        if (io && (io->flags & IOF_ARGV)) {
            if (!s) return OUTCOME::EVALUATE;
            s = io_next_argv_file(h);
            if (s) continue;
            io_close(h, 0);
            io->flags |= IOF_START;
        }
        break;
    }
    *retstr = &str_undef_value;
    *match = 0;
    return OUTCOME::STEP;
}

void record_last_value(int gimme, int16_t sp, int16_t newsp, STR *retstr) {
    if (gimme == G_ARRAY) {
        last_value_scalar = nullptr;
        last_value_base = sp;
        int d = newsp - sp;
        last_value_size = int16_of(d > 0 ? d : 0);
    } else {
        last_value_scalar = retstr;
    }
}

// The flip-flop statement copy for the state the range is in: the start
// test's (operand 3) while off, the end test's (operand 4) while on.
uint16_t sync_flip_copy(CMD *c, uint16_t cmdflags) {
    EXPR *cond = c->cond;
    if (!cond || cond->count < 2) return cmdflags;
    CMD *copy = nullptr;
    if (cond->opcode == O_FLIP) copy = cond->arg[3].p.cmd;
    else if (cond->opcode == O_FLOP) copy = cond->arg[4].p.cmd;
    if (!copy) return cmdflags;
    return static_cast<uint16_t>(cmd_copy_shortcut(c, copy) | (cmdflags & CF_ON_LOOP_STACK));
}

}  // namespace

void loop_init() {
    // A second start-up in one process (the fuzz harness) keeps the stack.
    if (!loop_stack) {
        loop_max = kLoopStep;
        loop_stack = static_cast<LOOP_FRAME *>(mem_calloc(loop_max, sizeof(LOOP_FRAME)));
    }
    loop_top = -1;
}

int16_t loop_push(const char *label, int16_t sp) {
    if (!loop_stack) loop_init();
    int16_t ix = int16_of(loop_top + 1);
    if (ix < 0) err_fatal("Too many nested loops");
    if (ix >= loop_max) {
        loop_max = uint16_of(loop_max + kLoopStep);
        if (loop_max < kLoopStep) err_fatal("Too many nested loops");
        loop_stack = static_cast<LOOP_FRAME *>(mem_realloc(loop_stack, loop_max * sizeof(LOOP_FRAME)));
    }
    loop_top = ix;
    LOOP_FRAME &f = loop_stack[ix];
    f.label = label;
    f.sp = sp;
    f.tmps_floor = tmps_floor;
    f.eval_depth = in_eval_depth;
    f.statement = cmd_current;
    f.armed = 0;
    return ix;
}

void loop_landed(int16_t ix) {
    VOSK_ASSERT(loop_frame_valid(ix));
    loop_top = ix;
    tmps_floor = loop_stack[ix].tmps_floor;
    in_eval_depth = loop_stack[ix].eval_depth;
    cmd_current = loop_stack[ix].statement;
}

void loop_jump(int16_t ix, int v) {
    VOSK_ASSERT(loop_frame_valid(ix));
    loop_top = ix;
    if (!loop_stack[ix].armed) throw EVAL_UNWIND{};
    _longjmp(loop_stack[ix].jump, v);
}

namespace {
struct RESTART_STATE {
    int16_t eval_depth;
    int16_t tmps_floor;
    int16_t save_level;
} restart_state;
}  // namespace

void exec_restart_record() {
    restart_state.eval_depth = in_eval_depth;
    restart_state.tmps_floor = tmps_floor;
    restart_state.save_level = savestack ? savestack->fill : -1;
}

void exec_restart_landed() {
    loop_top = -1;
    if (savestack && savestack->fill > restart_state.save_level) restorelist(restart_state.save_level);
    in_eval_depth = restart_state.eval_depth;
    tmps_floor = restart_state.tmps_floor;
}

uint16_t cmd_copy_shortcut(CMD *c, CMD *tmpl) {
    // The statement keeps its own state bits; the short-cut's are the copy's.
    c->flags = static_cast<uint16_t>((c->flags & (CF_ON_LOOP_STACK | CF_MODIFIER_LOOP | CF_HAS_COND)) | tmpl->flags);
    c->run_way = 0;  // the statement's way is looked at again
    c->short_str = tmpl->short_str;
    c->short_len = tmpl->short_len;
    c->short_stab = tmpl->short_stab;
    return c->flags;
}

// The steps of cmd_exec. They change the call's running state through
// references to its locals; a jump out of them abandons their frames, which
// hold nothing with a destructor.
namespace {

// The context of what a statement runs for its block: a list only for the
// statement that gives its block's value to a caller that wants a list.
inline int block_context(int gimme, uint16_t cmdflags) {
    return (gimme == G_ARRAY && (cmdflags & CF_LAST_OF_BLOCK)) ? G_ARRAY : G_SCALAR;
}

// Runs a nested chain (a branch, a body, a continue part): its top becomes
// the list end and the value there the running value. When searching, a top
// below 0 changes neither: a nested search that walked a closed loop chain
// without meeting its label gives back the top it got, which may be -1.
[[gnu::always_inline]] inline void run_chain(CMD *chain, int ctx, int16_t sp, STR *volatile &retstr,
                                             volatile int16_t &newsp, bool searching = false) {
    int16_t t = cmd_exec(chain, ctx, sp);
    if (searching && t < 0) return;
    newsp = t;
    retstr = stack->items[t];
}

// Runs an if or else branch: the value starts as yes (if) or undef (else);
// the current pattern and what the branch saved are restored after it.
inline void run_branch(CMD *cmd, int ctx, int16_t sp, STR *volatile &retstr, volatile int16_t &newsp) {
    SPAT *oldspat = mg_current_pattern;
    int16_t level = save_level();
    retstr = cmd->type == CT_IF ? &str_yes_value : &str_undef_value;
    newsp = kNoListEnd;
    if (cmd->u1.chain) run_chain(cmd->u1.chain, ctx, sp, retstr, newsp);
    mg_current_pattern = oldspat;
    unwind_to(level);
}

// The SUBSTRING_MATCH test: the literal searched for anywhere in the
// variable. A hit that does not decide leaves its place as the match hint.
OUTCOME substring_test(CMD *cmd, volatile uint16_t &cmdflags, STR *volatile &retstr, int &match) {
    STR *v = short_variable(cmd);
    retstr = v;
    STR *lit = cmd->short_str;
    char *vt = str_text(v);
    uint32_t vlen = str_length(v);
    char *hit;
    if (v->flags & SF_STUDIED) {
        hit = (study_first && study_first[bm_rare_byte(lit)] < 0) ? nullptr : study_find(v, lit);
    } else {
        hit = bm_find(vt, vt + vlen, lit);
    }
    int32_t &counter = lit->num.counter;
    bool counter_step = false;
    if (hit) {
        if (cmdflags & CF_HIT_DECIDES) {
            counter++;
            uint32_t n = str_length(lit);
            if (exec_match_vars)
                set_match_vars(vt, static_cast<uint32_t>(hit - vt), hit, n, hit + n,
                               vlen - static_cast<uint32_t>(hit - vt) - n);
            mg_last_pattern = cmd->short_spat;
            match = !(cmdflags & CF_NEGATED);
            retstr = match ? &str_yes_value : &str_no_value;
        } else {
            match_hint = hit;
            counter_step = true;
        }
    } else if (cmdflags & CF_MISS_DECIDES) {
        counter++;
        match = (cmdflags & CF_NEGATED) ? 1 : 0;
        retstr = match ? &str_yes_value : &str_no_value;
    } else {
        counter_step = true;
    }
    if (!counter_step) return OUTCOME::STEP;
    counter--;
    if (counter < 0) {
        // A literal that keeps failing to decide stops being tried.
        cmdflags = static_cast<uint16_t>((cmdflags & ~CF_KIND_MASK) | SC_EVALUATE);
        cmd->flags = static_cast<uint16_t>(cmdflags & ~CF_ON_LOOP_STACK);
        cmd->run_way = 0;
    }
    return OUTCOME::EVALUATE;
}

// The NUMERIC_COMPARE test: the variable against the stored constant. The
// value is the variable, or yes or no when the outcome decides.
[[gnu::always_inline]] inline OUTCOME numeric_test(CMD *cmd, uint16_t cmdflags, STR **retstr, int *match) {
    STR *v = short_variable(cmd);
    *retstr = v;
    if (cmd->short_len == O_EQ && opt_warn && !v->num_ok && !str_is_numeric(v))
        err_warn("Possible use of == on string value");
    double x = str_number(v);
    double k = str_number(cmd->short_str);
    bool hit;
    switch (cmd->short_len) {
    case O_LT: hit = x < k; break;
    case O_GT: hit = x > k; break;
    case O_LE: hit = x <= k; break;
    case O_GE: hit = x >= k; break;
    case O_EQ: hit = x == k; break;
    default: hit = x != k; break;
    }
    OUTCOME decided;
    if (hit) {
        decided = (cmdflags & CF_HIT_DECIDES) ? OUTCOME::STEP : OUTCOME::EVALUATE;
        if (decided == OUTCOME::STEP) *retstr = &str_yes_value;
    } else {
        decided = (cmdflags & CF_MISS_DECIDES) ? OUTCOME::STEP : OUTCOME::EVALUATE;
        if (decided == OUTCOME::STEP) *retstr = &str_no_value;
    }
    *match = hit;
    return decided;
}

// Decides the condition by the statement's short-cut kind where that can:
// the outcome's value goes to retstr and its truth to match (newsp only
// when the kind evaluates the condition itself). A demoted literal and a
// flip-flop's statement copy change cmdflags; a foreach loop's first step
// records the save level its end unwinds to.
OUTCOME shortcut_test(CMD *cmd, int gimme, int16_t sp, int16_t entry_level, volatile uint16_t &cmdflags,
                      STR *volatile &retstr, int &match, volatile int16_t &newsp, volatile int16_t &foreach_level) {
    switch (cmdflags & CF_KIND_MASK) {
    case SC_CONST_FALSE:
        retstr = cmd->short_str;
        match = 0;
        return (cmdflags & CF_MISS_DECIDES) ? OUTCOME::TEST : OUTCOME::EVALUATE;
    case SC_CONST_TRUE:
        retstr = cmd->short_str;
        match = 1;
        return (cmdflags & CF_HIT_DECIDES) ? OUTCOME::STEP : OUTCOME::EVALUATE;
    case SC_VAR_TRUTH: {
        STR *v = short_variable(cmd);
        retstr = v;
        match = str_truth(v);
        return (cmdflags & (match ? CF_HIT_DECIDES : CF_MISS_DECIDES)) ? OUTCOME::STEP : OUTCOME::EVALUATE;
    }
    case SC_PREFIX_MATCH:
    case SC_STRING_EQUAL: {
        unsigned kind = cmdflags & CF_KIND_MASK;
        STR *lit = cmd->short_str;
        if (kind == SC_PREFIX_MATCH && mg_multiline) {
            if (str_length(lit) == 0 || (cmdflags & CF_HIT_DECIDES)) return OUTCOME::EVALUATE;
            return substring_test(cmd, cmdflags, retstr, match);
        }
        STR *v = short_variable(cmd);
        retstr = v;
        const char *vt = str_text(v);
        uint32_t vlen = str_length(v);
        const char *lt = str_text(lit);
        uint32_t n = static_cast<uint16_t>(cmd->short_len);
        bool fits = kind == SC_STRING_EQUAL ? vlen + 1 == n : vlen >= n;
        // SC_STRING_EQUAL compares the terminating NUL too; both texts have one
        bool hit = fits && vt[0] == lt[0] && memcmp(vt, lt, n) == 0;
        if (hit) {
            if (!(cmdflags & CF_HIT_DECIDES)) return OUTCOME::EVALUATE;
            if (kind == SC_PREFIX_MATCH && exec_match_vars)
                set_match_vars("", 0, lt, n, vt + n, vlen - n);
            if (kind == SC_PREFIX_MATCH && cmd->short_spat) mg_last_pattern = cmd->short_spat;
            match = !(cmdflags & CF_NEGATED);
        } else {
            if (!(cmdflags & CF_MISS_DECIDES)) return OUTCOME::EVALUATE;
            match = (cmdflags & CF_NEGATED) ? 1 : 0;
        }
        retstr = match ? &str_yes_value : &str_no_value;
        return OUTCOME::STEP;
    }
    case SC_SUBSTRING_MATCH:
        return substring_test(cmd, cmdflags, retstr, match);
    case SC_READ_LINE: {
        mg_last_read_handle = cmd->short_stab;
        STR *r;
        OUTCOME decided = shortcut_read(&r, &match);
        retstr = r;
        return decided;
    }
    case SC_READ_INDIRECT: {
        STAB *h = sym_lookup(str_text(short_variable(cmd)), 1);
        if (!stab_io(h)) stab_slots(h)->handle = io_create();
        mg_last_read_handle = h;
        STR *r;
        OUTCOME decided = shortcut_read(&r, &match);
        retstr = r;
        return decided;
    }
    case SC_FLIP_FLOP: {
        drop_statement_start(tmps_floor, sp);
        int ctx = block_context(gimme, cmdflags);
        newsp = expr_eval(cmd->cond, ctx, sp);
        retstr = stack->items[newsp];
        match = newsp > sp && retstr ? str_truth(retstr) : 0;
        cmdflags = sync_flip_copy(cmd, cmdflags);
        return OUTCOME::TEST;
    }
    case SC_CHOP_VAR: {
        STR *v = stab_scalar(cmd->short_stab);
        uint32_t len = str_length(v);
        match = len != 0;
        STR *cr = &chop_result_value;
        if (len) {
            str_set_counted(cr, v->buf + len - 1, 1);
            v->buf[len - 1] = '\0';
            v->length = uint16_of(len - 1);
        } else {
            str_set_counted(cr, "", 0);
        }
        v->num_ok = 0;
        if (v->link) mg_set(v->link, v);
        retstr = cr;
        return OUTCOME::STEP;
    }
    case SC_FOREACH_ARRAY: {
        STR *counter_str = cmd->short_str;
        int16_t c = int16_of(counter_str->num.counter);
        ARRAY *ar;
        STAB *arsym = cmd->cond->arg[1].p.stab;
        if (c < 0) {
            sym_ensure_array(arsym);
            foreach_level = save_level();
            save_value_ptr(&stab_slots(cmd->short_stab)->scalar);
            save_long(&counter_str->num.counter);
        } else if (cmd->type != CT_WHILE) {
            unwind_to(entry_level);
        }
        ar = stab_array(arsym);
        if (ar->fill > c) {
            c = int16_of(c + 1);
            STR *el = ar->items[c];
            if (!el) el = ary_get(ar, c, 1);
            stab_slots(cmd->short_stab)->scalar = el;
            counter_str->num.counter = c;
            match = 1;
            retstr = el;
        } else {
            if (c < 0) unwind_to(foreach_level);
            retstr = &str_undef_value;
            counter_str->num.counter = -1;
            match = 0;
        }
        return OUTCOME::TEST;
    }
    case SC_NUMERIC_COMPARE: {
        STR *r;
        OUTCOME decided = numeric_test(cmd, cmdflags, &r, &match);
        retstr = r;
        return decided;
    }
    case SC_DEBUG_CHECK:
        if (exec_debug_single && exec_debug_signal && exec_debug_trace &&
            stab_scalar(exec_debug_single)->num.number == 0 && stab_scalar(exec_debug_signal)->num.number == 0 &&
            stab_scalar(exec_debug_trace)->num.number == 0)
            return OUTCOME::SKIP;
        return OUTCOME::EVALUATE;
    default:
        return OUTCOME::EVALUATE;
    }
}

// Evaluates the condition's tree, for a short-cut that did not decide.
void evaluate_condition(CMD *cmd, int gimme, int16_t sp, volatile uint16_t &cmdflags, STR *volatile &retstr,
                        volatile int16_t &newsp, int &match) {
    drop_statement_start(tmps_floor, sp);
    int ctx = (gimme == G_ARRAY && (cmdflags & CF_LAST_OF_BLOCK) && cmd->type == CT_EXPR_CMD &&
               !cmd->u2.expr)
                  ? G_ARRAY
                  : G_SCALAR;
    newsp = expr_eval(cmd->cond, ctx, sp);
    STR *r = stack->items[newsp];
    retstr = r;
    match = (newsp > sp && r) ? str_truth(r) : 0;
    // A range turned on or off by a full evaluation: the statement
    // must carry the short-cut of the test the range waits for next,
    // or a range that ended this way would never test its start again.
    if (cmdflags & CF_FLIP_FLOP) cmdflags = sync_flip_copy(cmd, cmdflags);
}

// The flip-flop step after a decided short-cut. A range whose test hit
// runs its node, which turns it on or off, and the statement takes the
// short-cut copy of the test the range waits for next; a range that is on
// stays true while its end test misses.
void flip_flop_step(CMD *cmd, int16_t sp, volatile uint16_t &cmdflags, volatile int16_t &newsp, int &match) {
    if (match && (cmdflags & CF_FLIP_FLOP)) {
        drop_statement_start(tmps_floor, sp);
        EXPR *cond = cmd->cond;
        if (cond->opcode == O_FLOP) {
            newsp = expr_eval(cond, G_SCALAR, sp);
            if (cond->opcode == O_FLIP && cond->arg[3].p.cmd)
                cmdflags = static_cast<uint16_t>(cmd_copy_shortcut(cmd, cond->arg[3].p.cmd) |
                                                 (cmdflags & CF_ON_LOOP_STACK));
        } else {
            newsp = expr_eval(cond, G_SCALAR, sp);
            if (cond->opcode == O_FLOP && cond->arg[4].p.cmd)
                cmdflags = static_cast<uint16_t>(cmd_copy_shortcut(cmd, cond->arg[4].p.cmd) |
                                                 (cmdflags & CF_ON_LOOP_STACK));
        }
    } else if (!match && (cmdflags & CF_FLIP_FLOP) && cmd->cond->opcode == O_FLOP) {
        match = 1;
    }
}

// Decides the statement's condition: by its short-cut where that decides,
// else by evaluating it; then the flip-flop step and the inversion. Returns
// whether the statement runs. Forced inline: as a call of its own it cost
// every statement dozens of instructions.
[[gnu::always_inline]] inline bool condition_holds(CMD *cmd, int gimme, int16_t sp, int16_t entry_level,
                                                   volatile uint16_t &cmdflags, STR *volatile &retstr,
                                                   volatile int16_t &newsp, volatile int16_t &foreach_level) {
    // The value `last` gives the loop: that of the statement before this
    // one, recorded before any short-cut replaces the running value (a
    // condition decided by its short-cut would otherwise leave an older
    // value behind).
    record_last_value(gimme, sp, newsp, retstr);
    newsp = kNoListEnd;   // a short-cut's value is a scalar unless it evaluates
    int match = 0;
    // A condition without a short-cut that could decide it is evaluated.
    const unsigned kind = cmdflags & CF_KIND_MASK;
    const bool evaluated = kind == SC_EVALUATE || (kind == SC_NONE && !(cmdflags & CF_MISS_DECIDES));
    switch (evaluated ? OUTCOME::EVALUATE
                      : shortcut_test(cmd, gimme, sp, entry_level, cmdflags, retstr, match, newsp, foreach_level)) {
    case OUTCOME::SKIP:
        return false;
    case OUTCOME::EVALUATE:
        evaluate_condition(cmd, gimme, sp, cmdflags, retstr, newsp, match);
        break;
    case OUTCOME::STEP:
        flip_flop_step(cmd, sp, cmdflags, newsp, match);
        break;
    case OUTCOME::TEST:
        break;
    }
    if (cmdflags & CF_INVERT) match = !match;
    return match;
}

// The statement a switch jumps to: the table entry for the tested
// variable's key, clamped into the table. Under $* a character switch
// stands aside for the if-run behind it.
CMD *switch_target(CMD *cmd) {
    long long key;
    if (cmd->type == CT_CHAR_SWITCH) {
        if (mg_multiline) return cmd->next;
        STR *v = short_variable(cmd);
        key = str_length(v) ? static_cast<unsigned char>(str_text(v)[0]) : 0;
    } else {
        double d = str_number(short_variable(cmd));
        // Clamp far-out keys into the table's range before converting.
        if (!(d == d)) d = 0;
        if (d > 1e9) d = 1e9;
        if (d < -1e9) d = -1e9;
        key = static_cast<long long>(std::floor(d));
    }
    long long index = key - cmd->u2.range.offset;
    if (index < 0) index = 0;
    if (index > cmd->u2.range.max_index) index = cmd->u2.range.max_index;
    return cmd->u1.table[index];
}

// An expression statement, alone or under an `if` or `unless` modifier
// whose condition has no short-cut (nothing decided, no range, no loop).
constexpr uint16_t kPlainMask =
    CF_MISS_DECIDES | CF_HIT_DECIDES | CF_HAS_COND | CF_MODIFIER_LOOP | CF_ON_LOOP_STACK | CF_FLIP_FLOP | CF_DEBUG_HOOK;
constexpr uint64_t kEvaluatedKinds = (1ull << SC_NONE) | (1ull << SC_EVALUATE);
inline bool is_plain_statement(CMD *cmd, uint16_t cmdflags) {
    return (cmdflags & kPlainMask) == CF_HAS_COND && ((kEvaluatedKinds >> (cmdflags & CF_KIND_MASK)) & 1) &&
           cmd->type == CT_EXPR_CMD;
}
// One whose condition is a variable compared with a constant (`return $n
// if $n < 2;`), otherwise plain, which the plain run decides itself.
inline bool is_compare_statement(CMD *cmd, uint16_t cmdflags) {
    constexpr uint16_t decide_bits = CF_MISS_DECIDES | CF_HIT_DECIDES;
    return (cmdflags & CF_KIND_MASK) == SC_NUMERIC_COMPARE &&
           (cmdflags & kPlainMask & ~decide_bits) == CF_HAS_COND && cmd->type == CT_EXPR_CMD;
}

// How a statement runs, noted on its first run: the flags and type that
// decide it change at run time only where cmd_copy_shortcut or a demoted
// literal rewrites them, which clear the note.
enum RUN_WAY : uint8_t { RW_UNKNOWN = 0, RW_GENERAL, RW_PLAIN, RW_COMPARE };
[[gnu::noinline]] uint8_t note_run_way(CMD *c) {
    const uint16_t flags = c->flags;
    const uint8_t way = is_plain_statement(c, flags) ? RW_PLAIN : is_compare_statement(c, flags) ? RW_COMPARE
                                                                                                 : RW_GENERAL;
    c->run_way = way;
    return way;
}
inline uint8_t run_way_of(CMD *c) {
    const uint8_t way = c->run_way;
    return way != RW_UNKNOWN ? way : note_run_way(c);
}

}  // namespace

EXPR *cmd_lone_expression(CMD *c) {
    return c && !c->next && !c->u2.expr && is_plain_statement(c, c->flags) ? c->cond : nullptr;
}

namespace {

// The running value at a chain's end: the list from the last statement
// when a list is wanted and there is one, else the scalar at sp + 1.
inline int16_t chain_end(int gimme, int16_t sp, int16_t newsp, STR *retstr) {
    if (gimme == G_ARRAY && newsp > kNoListEnd) return newsp;
    int16_t top = int16_of(sp + 1);
    if (top < 0 || top > stack->max) exec_stack_room(top);
    stack->items[top] = retstr;
    return top;
}

// The action of a plain statement whose condition held; true when it was
// the body's closing return, which ends the body.
[[gnu::always_inline]] inline bool run_action(EXPR *action, int g, int16_t base, uint16_t flags, int16_t &top,
                                              STR *&r) {
    record_last_value(g, base, top, r);
    drop_statement_start(tmps_floor, base);
    top = expr_eval(action, block_context(g, flags), base);
    r = stack->items[top];
    return action->flags & EF_TAIL_RETURN;
}

// Runs the plain statement c (a compare's when compare_first), whose
// cmd_current is set and signals checked, and those after it while they
// are plain (only c when run_on is false): the general way's steps that
// apply to them. Gives the statement it stopped at, or none at the chain's
// end or at a body's closing return; top and r carry the running value.
// One copy for each context, which the loop then never tests.
template <int g>
[[gnu::always_inline]] inline CMD *run_plain(CMD *c, uint16_t flags, bool compare_first, int16_t base, bool run_on,
                                             int16_t &top, STR *&r) {
    EXPR *action;
    EXPR *cond;
    uint8_t way;
    if (compare_first) goto compare;
    for (;;) {
        action = c->u2.expr;
        record_last_value(g, base, top, r);
    evaluate:
        drop_statement_start(tmps_floor, base);
        cond = c->cond;
        top = expr_eval(cond, action ? G_SCALAR : block_context(g, flags), base);
        r = stack->items[top];
        if (action) {
            bool match = top > base && r && str_truth(r);
            if (flags & CF_INVERT) match = !match;
            if (match && run_action(action, g, base, flags, top, r)) [[unlikely]]
                return nullptr;
        } else if (cond && (cond->flags & EF_TAIL_RETURN)) [[unlikely]] {
            return nullptr;  // a return of a body without a "_SUB_" frame ends it here
        }
    next:
        c = c->next;
        if (!c || !run_on) return c;
        flags = c->flags;
        way = run_way_of(c);
        if (way != RW_PLAIN) [[unlikely]] {
            if (way != RW_COMPARE) return c;
            cmd_current = c;
            if (plat_signal_pending()) plat_signal_poll();
        compare:
            action = c->u2.expr;
            record_last_value(g, base, top, r);
            int hit;
            STR *v;
            if (numeric_test(c, flags, &v, &hit) != OUTCOME::STEP) goto evaluate;
            top = kNoListEnd;
            r = v;
            if (flags & CF_INVERT) hit = !hit;
            if (hit && action && run_action(action, g, base, flags, top, r)) [[unlikely]]
                return nullptr;
            goto next;
        }
        cmd_current = c;
        if (plat_signal_pending()) plat_signal_poll();
    }
}

// cmd_exec's general way, from the statement cmd on, with the running
// value (newsp_in, retstr_in) of the plain statements before it and the
// save level of the chain's entry. It sets jump points, so what it keeps
// is volatile.
[[gnu::noinline]] int16_t cmd_exec_general(CMD *first, int gimme_in, int16_t sp_in, const int16_t entry_level,
                                           int16_t newsp_in, STR *retstr_in) {
    stack_check();
    // Read after a jump lands here.
    const volatile int16_t sp = sp_in;
    const volatile int gimme = gimme_in;
    CMD *volatile cmd = first;
    volatile uint16_t cmdflags = 0;
    STR *volatile retstr = retstr_in;
    volatile int16_t newsp = newsp_in;
    volatile int16_t block_level = 0;
    volatile int16_t foreach_level = 0;
    SPAT *volatile saved_pattern = nullptr;
    char *volatile goto_targ = goto_label_pending;
    volatile int16_t frame = -1;      // index of this statement's loop frame
    volatile bool searching = false;  // the frame run was entered by the goto search

next_statement_entry:
    if (!cmd) return chain_end(gimme, sp, newsp, retstr);
    cmdflags = cmd->flags;
    if (goto_targ) goto goto_search;

run_statement:
    {
        CMD *c = cmd;
        uint16_t flags = cmdflags;
        cmd_current = c;
        if (plat_signal_pending()) plat_signal_poll();  // a %SIG handler runs between statements
        const bool plain = is_plain_statement(c, flags);
        if (!plain && !is_compare_statement(c, flags)) goto general_statement;
        // The commonest statements, and those that follow them while they
        // are of the same kind, on copies of the volatile state (a jump that
        // leaves them lands where that state is set anew). A goto search
        // goes the general way.
        int16_t top = newsp;
        STR *r = retstr;
        const bool run_on = !goto_targ;
        c = gimme == G_ARRAY ? run_plain<G_ARRAY>(c, flags, !plain, sp, run_on, top, r)
                             : run_plain<G_SCALAR>(c, flags, !plain, sp, run_on, top, r);
        newsp = top;
        retstr = r;
        cmd = c;
        goto next_statement_entry;
    }
general_statement:
    if (cmdflags & CF_HAS_COND) {
        if (!condition_holds(cmd, gimme, sp, entry_level, cmdflags, retstr, newsp, foreach_level)) goto next_cmd;
    }

    // Act by the statement's type.
    switch (cmd->type) {
    case CT_NONE:
        err_fatal("panic: cmd_exec");
    case CT_IF:
    case CT_ELSE:
        run_branch(cmd, block_context(gimme, cmdflags), sp, retstr, newsp);
        if (cmd->type == CT_IF) {
            cmd = cmd->u2.chain;
            goto next_statement_entry;
        }
        break;
    case CT_WHILE:
    case CT_BLOCK:
        searching = false;
        goto frame_run;
    case CT_EXPR_CMD:
        if (cmd->u2.expr) {
            record_last_value(gimme, sp, newsp, retstr);
            drop_statement_start(tmps_floor, sp);
            int ctx = block_context(gimme, cmdflags);
            newsp = expr_eval(cmd->u2.expr, ctx, sp);
            retstr = stack->items[newsp];
            if (cmd->u2.expr->flags & EF_TAIL_RETURN) {
                cmd = nullptr;  // the body ends with its return
                goto next_statement_entry;
            }
        }
        break;
    case CT_JUMP:
        cmd = cmd->u2.chain;
        goto next_statement_entry;
    case CT_ELSIF:
        err_fatal("panic: ELSIF");
    case CT_CHAR_SWITCH:
    case CT_NUM_SWITCH:
        cmd = switch_target(cmd);
        goto next_statement_entry;
    default:
        break;
    }

after_action:
    // A modifier loop tests its condition again.
    if (cmdflags & CF_MODIFIER_LOOP) {
        cmdflags = static_cast<uint16_t>(cmdflags | CF_HAS_COND);
        goto run_statement;
    }

next_cmd:
    // Leaving a loop or block statement pops its frame; a foreach loop's
    // variable and counter are restored.
    if (cmdflags & CF_ON_LOOP_STACK) {
        loop_top = int16_of(loop_top - 1);
        VOSK_ASSERT(loop_top_valid());
        if ((cmdflags & CF_KIND_MASK) == SC_FOREACH_ARRAY) unwind_to(foreach_level);
    }
    cmd = cmd->next;
    goto next_statement_entry;

frame_run:
    // The frame run of WHILE and BLOCK.
    if (!(cmdflags & CF_ON_LOOP_STACK)) {
        cmdflags = static_cast<uint16_t>(cmdflags | CF_ON_LOOP_STACK);
        frame = loop_push(cmd->label, sp);
    } else {
        frame = loop_top;
    }
    {
        loop_stack[frame].armed = 1;
        int v = _setjmp(loop_stack[frame].jump);
        if (v) {
            loop_landed(frame);
            cmdflags = static_cast<uint16_t>(cmd->flags | CF_ON_LOOP_STACK);
            goto_targ = goto_label_pending;
            unwind_to(block_level);
            switch (v) {
            case JUMP_REDO:
                newsp = kNoListEnd;
                retstr = &str_undef_value;
                goto redo_entry;
            case JUMP_NEXT:
                newsp = kNoListEnd;
                retstr = &str_undef_value;
                goto next_entry;
            case JUMP_LAST:
                if (last_value_scalar) {
                    retstr = last_value_scalar;
                    newsp = kNoListEnd;
                } else {
                    newsp = int16_of(sp + last_value_size);
                    retstr = stack->items[newsp];
                }
                mg_current_pattern = saved_pattern;
                goto next_cmd;
            default:
                err_fatal("longjmp returned bad value (%d)", v);
            }
        }
    }
    saved_pattern = mg_current_pattern;
    block_level = save_level();
    if (searching) goto search_in_frame;

redo_entry:
    if (cmd->u1.chain) run_chain(cmd->u1.chain, block_context(gimme, cmdflags), sp, retstr, newsp);
next_entry:
    if (cmd->u2.chain) run_chain(cmd->u2.chain, block_context(gimme, cmdflags), sp, retstr, newsp);
frame_end:
    mg_current_pattern = saved_pattern;
    if (save_level() > block_level) {
        if (cmdflags & CF_LAST_OF_BLOCK) {
            // Values handed to the caller outlive what the unwinding restores.
            for (int16_t i = int16_of(sp + 1); i <= newsp; i++)
                if (stack->items[i]) stack->items[i] = str_temp_copy(stack->items[i]);
            if (newsp > sp) retstr = stack->items[newsp];
        }
        unwind_to(block_level);
    }
    if (cmd->type == CT_BLOCK) goto after_action;
    goto run_statement;

goto_search:
    // The goto search, with the statement in hand.
    if (cmd->label && strcmp(cmd->label, goto_targ) == 0) {
        goto_targ = nullptr;
        goto_label_pending = nullptr;
        goto run_statement;
    }
    switch (cmd->type) {
    case CT_IF:
    case CT_ELSE:
        // The branch searches with the label still pending; once it finds
        // the label it runs the rest of its chain.
        run_branch(cmd, block_context(gimme, cmdflags), sp, retstr, newsp);
        if (!goto_label_pending) goto_targ = nullptr;
        if (cmd->type == CT_IF) {
            cmd = cmd->u2.chain;
            goto next_statement_entry;
        }
        break;
    case CT_WHILE:
    case CT_BLOCK:
        searching = true;
        cmd_current = cmd;
        goto frame_run;
    default:
        break;
    }
    goto search_next;

search_in_frame:
    searching = false;
    if (cmd->u1.chain) run_chain(cmd->u1.chain, block_context(gimme, cmdflags), sp, retstr, newsp, true);
    if (!goto_label_pending) {
        goto_targ = nullptr;
        goto next_entry;
    }
    if (cmd->u2.chain) {
        run_chain(cmd->u2.chain, block_context(gimme, cmdflags), sp, retstr, newsp, true);
        if (!goto_label_pending) {
            goto_targ = nullptr;
            goto frame_end;
        }
    }
    goto search_next;

search_next:
    if (cmdflags & CF_ON_LOOP_STACK) loop_top = int16_of(loop_top - 1);
    VOSK_ASSERT(loop_top_valid());
    cmd = cmd->next;
    if (cmd && cmd->head == cmd) return sp;
    goto next_statement_entry;
}

}  // namespace

// A chain that starts with plain statements (a subroutine body, a block
// of expressions) runs them here, with no jump point and so nothing kept
// in memory for one; the general way takes over at the first other
// statement.
namespace {
[[gnu::noinline]] int16_t lone_chain_end(int gimme, int16_t sp, int16_t top) {
    return chain_end(gimme, sp, top, stack->items[top]);
}
}  // namespace

int16_t cmd_exec_lone(CMD *c, int gimme, int16_t sp, const CMD_RESUME *resume) {
    stack_check();
    last_value_size = 0;
    cmd_current = c;
    if (plat_signal_pending()) plat_signal_poll();
    record_last_value(gimme, sp, resume->top, resume->value);
    drop_statement_start(tmps_floor, sp);
    int16_t top = expr_eval(c->cond, block_context(gimme, c->flags), sp);
    if (top == sp + 1) return top;  // its one value stands where the chain's end puts it
    return lone_chain_end(gimme, sp, top);
}

EXPR *cmd_head_expression(CMD *c) {
    return c && c->next && !c->label && !c->u2.expr && is_plain_statement(c, c->flags) ? c->cond : nullptr;
}

namespace {

// The plain statements at the chain's head in one context, from the
// running value (top, r), then the general way from the first other one:
// each context's copy ends by itself, so the context is not kept across
// the run.
template <int g>
[[gnu::always_inline]] inline int16_t run_head(CMD *c, uint16_t flags, bool plain, int16_t sp, int16_t entry_level,
                                               int16_t top, STR *r) {
    c = run_plain<g>(c, flags, !plain, sp, true, top, r);
    // A closing return, or a last statement of one value, left that value
    // where the chain's end puts it (a decided compare leaves no list end,
    // kNoListEnd).
    if (!c && top == sp + 1 && top > kNoListEnd) return top;
    if (!c) return chain_end(g, sp, top, r);
    return cmd_exec_general(c, g, sp, entry_level, top, r);
}

}  // namespace

int16_t cmd_exec(CMD *first, int gimme, int16_t sp, const CMD_RESUME *resume) {
    stack_check();
    const int16_t entry_level = resume ? resume->entry_level : save_level();
    last_value_size = 0;
    const int16_t top = resume ? resume->top : kNoListEnd;
    STR *const r = resume ? resume->value : &str_undef_value;
    CMD *c = first;
    if (c && !goto_label_pending) {
        const uint16_t flags = c->flags;
        const uint8_t way = run_way_of(c);
        const bool plain = way == RW_PLAIN;
        if (plain || way == RW_COMPARE) {
            cmd_current = c;
            if (plat_signal_pending()) plat_signal_poll();
            return gimme == G_ARRAY ? run_head<G_ARRAY>(c, flags, plain, sp, entry_level, top, r)
                                    : run_head<G_SCALAR>(c, flags, plain, sp, entry_level, top, r);
        }
    }
    return cmd_exec_general(c, gimme, sp, entry_level, top, r);
}
