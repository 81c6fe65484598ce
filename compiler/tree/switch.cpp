// Switch tables and loop closing. A run of three or more tests of one
// variable gets a jump table in front of it: the switch statement takes the
// place of the run's first statement (which the predecessors point at) and
// that statement moves into a copy right behind it. Every table entry is the
// first statement of the run whose test can hold for a key of that entry,
// or the statement after the run; the statements still test themselves, so
// an entry may point too early but never too late. A loop is closed into a
// circle whose last statement re-tests the condition; `next if ...` in the
// body becomes a direct jump.
#include <cstdlib>
#include <cstring>

#include "compiler/tree/construct.h"
#include "values/mem.h"
#include "values/narrow.h"
#include "values/str.h"

namespace {

CMD *after_run(CMD *first, int n) {
    CMD *s = first;
    for (int i = 1; i < n && s; i++) s = s->next;
    return s ? s->next : nullptr;
}

// The run's first statement becomes the switch; its contents move to a copy
// placed right behind it. Returns the copy (the run's new first statement).
CMD *set_up_switch(CMD *first, uint8_t type) {
    CMD *copy = static_cast<CMD *>(mem_alloc(sizeof(CMD)));
    *copy = *first;
    memset(first, 0, sizeof(CMD));
    first->head = copy->head;
    first->type = type;
    first->next = copy;
    first->short_stab = copy->short_stab;
    first->file = copy->file;
    first->line = copy->line;
    first->package = copy->package;
    return copy;
}

}  // namespace

void cmd_build_char_switch(CMD *first, int n) {
    CMD *end = after_run(first, n);
    CMD *wide[258] = {};
    int min = 255, max = 0;
    CMD *s = first;
    for (int i = 0; i < n && s; i++, s = s->next) {
        STR *k = s->short_str;
        int c = k && str_length(k) ? static_cast<unsigned char>(str_text(k)[0]) : 0;
        if (!wide[1 + c]) {
            wide[1 + c] = s;
            if (c < min) min = c;
            if (c > max) max = c;
        }
    }
    if (min > max) return;
    CMD *copy = set_up_switch(first, CT_CHAR_SWITCH);
    int size = max - min + 3;
    CMD **table = static_cast<CMD **>(mem_calloc(static_cast<size_t>(size), sizeof(CMD *)));
    for (int c = min; c <= max; c++) {
        CMD *t = wide[1 + c];
        table[1 + c - min] = t == first ? copy : t;
    }
    for (int i = 0; i < size; i++)
        if (!table[i]) table[i] = end;
    first->u1.table = table;
    first->u2.range.offset = min - 1;
    first->u2.range.max_index = int16_of(max - min + 2);
}

void cmd_build_num_switch(CMD *first, int n) {
    int min = 0, max = 0;
    bool any = false;
    CMD *s = first;
    for (int i = 0; i < n && s; i++, s = s->next) {
        double d = str_number(s->short_str);
        int16_t v = int16_of_double(d);
        if (static_cast<double>(v) != d) return;   // fractional or out of range
        int contribution = v;
        if (s->short_len == O_LE) contribution = v + 1;
        else if (s->short_len == O_GE) contribution = v - 1;
        if (!any || contribution < min) min = contribution;
        if (!any || contribution > max) max = contribution;
        any = true;
    }
    if (!any || max - min > 2 * n + 10) return;
    CMD *end = after_run(first, n);
    CMD *copy = set_up_switch(first, CT_NUM_SWITCH);
    int size = max - min + 3;
    CMD **table = static_cast<CMD **>(mem_calloc(static_cast<size_t>(size), sizeof(CMD *)));
    auto claim = [&](int from, int to, CMD *t) {   // positions, inclusive
        for (int p = from; p <= to; p++)
            if (p >= 0 && p < size && !table[p]) table[p] = t;
    };
    s = copy;
    for (int i = 0; i < n && s; i++, s = s->next) {
        int v = int16_of_double(str_number(s->short_str));
        int pos = v - min + 1;
        switch (s->short_len) {
        case O_LT: claim(0, pos - 1, s); break;
        case O_LE: claim(0, pos, s); break;
        // The key is the floor of the number: 3.5 has key 3 and is > 3, so
        // a `>` test claims its own value too.
        case O_GT: claim(pos, size - 1, s); break;
        case O_GE: claim(pos, size - 1, s); break;
        default: claim(pos, pos, s); break;
        }
    }
    for (int i = 0; i < size; i++)
        if (!table[i]) table[i] = end;
    first->u1.table = table;
    first->u2.range.offset = min - 1;
    first->u2.range.max_index = int16_of(max - min + 2);
}

namespace {

bool is_own_next(const CMD *s, const CMD *loop) {
    if (s->type != CT_EXPR_CMD || !s->u2.expr || (s->flags & CF_MODIFIER_LOOP)) return false;
    EXPR *e = s->u2.expr;
    if (e->opcode != O_NEXT) return false;
    if (e->count == 0 || (e->arg[1].kind & A_KIND_MASK) == A_NULL) return true;
    if ((e->arg[1].kind & A_KIND_MASK) != A_LITERAL || !loop->label) return false;
    return strcmp(str_text(e->arg[1].p.str), loop->label) == 0;
}

// next-jumps, open if-runs and empty switch entries of a top-level chain go
// to target. Returns the chain's last statement.
CMD *route_exits(CMD *chain, const CMD *loop, CMD *target) {
    CMD *last = nullptr;
    for (CMD *s = chain; s; s = s->next) {
        last = s;
        if (is_own_next(s, loop)) {
            expr_release(s->u2.expr);
            s->type = CT_JUMP;
            s->u2.chain = target;
            s->u1.chain = nullptr;
        } else if (s->type == CT_IF && !s->u2.chain) {
            s->u2.chain = target;
        } else if (s->type == CT_CHAR_SWITCH || s->type == CT_NUM_SWITCH) {
            for (int i = s->u2.range.max_index; i >= 0; i--)
                if (!s->u1.table[i]) s->u1.table[i] = target;
        }
    }
    return last;
}

}  // namespace

CMD *cmd_finish_loop(CMD *loop) {
    if (!loop) return loop;
    if (loop->cond && cmd_kind(loop) == SC_NONE && !loop->short_str)
        cmd_optimize_cond(loop, 1, loop->type == CT_EXPR_CMD);
    cmd_read_shortcut(loop);
    CMD *body = loop->u1.chain;
    if (!body) return loop;
    CMD *closing = static_cast<CMD *>(mem_alloc(sizeof(CMD)));
    CMD *cont = loop->u2.chain;
    CMD *exit = cont ? cont : closing;
    CMD *last = route_exits(body, loop, exit);
    if (cont) {
        last->next = cont;
        last = route_exits(cont, loop, closing);
    }
    last->next = closing;
    if (!cont) loop->u2.chain = closing;
    *closing = *loop;
    closing->type = CT_EXPR_CMD;
    closing->flags ^= CF_INVERT;
    closing->u2.expr = expr_new_op(O_LAST, 0, nullptr, nullptr, nullptr);
    closing->next = body;
    closing->u1.chain = nullptr;
    return loop;
}
