// The parser driver over the generated LALR(1) tables. The state stack and
// the value stack move in step: entry i of the value stack is the value of
// the symbol whose shift or goto pushed state i. Error recovery follows the
// three-token rule: after an error, no further error is reported until three
// tokens have been shifted, and a second error before any shift discards the
// look-ahead.
#include "compiler/parse/parse.h"

#include <cstring>
#include <memory>

#include "compiler/tree/construct.h"
#include "compiler/error.h"
#include "compiler/lex/toke.h"
#include "values/array.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"
// The generated tables and actions; they need PARSE_VALUE, the token names
// (their numbers are checked against the grammar's) and the constructors'
// headers above.
#include "parse_tables.h"

int parse_lookahead = PARSE_NO_LOOKAHEAD;

namespace {

int default_next_token() { return lex_next_token(); }

void default_token_value(PARSE_VALUE *cell) {
    // The tokenizer's cell has the same members, less the statement pair.
    static_assert(sizeof(TOKEN_VALUE) <= sizeof(PARSE_VALUE));
    *cell = PARSE_VALUE{};
    std::memcpy(static_cast<void *>(cell), &lex_value, sizeof lex_value);
}

int symbol_of(int token) {
    if (token <= 0) return PARSE_SYM_END;
    if (token > PARSE_MAX_TOKEN) return PARSE_SYM_ILLEGAL;
    return parse_translate[token];
}

// After a syntax error, the tokens to shift before the next error is
// reported again.
constexpr int kRecoveryShifts = 3;

// The two stacks: first in the caller's frame, then once on the heap.
struct STACKS {
    int16_t *states;
    PARSE_VALUE *values;
    int capacity;
    int top;    // index of the current state
    std::unique_ptr<int16_t[]> heap_states;
    std::unique_ptr<PARSE_VALUE[]> heap_values;
};

// Makes room for one more entry when the stack is full. false: no room can
// be had, and the driver must stop with the result in *result.
bool make_room(STACKS &st, int16_t *result) {
    if (st.top < st.capacity - 1) return true;
    if (st.capacity >= PARSE_STACK_MAX) {
        parse_hooks.report_error("parser stack overflow");
        *result = PARSE_STACK_OVERFLOW;
        return false;
    }
    int capacity = st.capacity * 2;
    if (capacity > PARSE_STACK_MAX) capacity = PARSE_STACK_MAX;
    auto states = std::make_unique<int16_t[]>(capacity);
    auto values = std::make_unique<PARSE_VALUE[]>(capacity);
    std::memcpy(states.get(), st.states, sizeof(int16_t) * (st.top + 1));
    std::memcpy(static_cast<void *>(values.get()), st.values, sizeof(PARSE_VALUE) * (st.top + 1));
    st.heap_states = std::move(states);
    st.heap_values = std::move(values);
    st.states = st.heap_states.get();
    st.values = st.heap_values.get();
    st.capacity = capacity;
    if (st.top >= st.capacity - 1) {
        *result = PARSE_ABANDONED;
        return false;
    }
    return true;
}

void push(STACKS &st, int state, const PARSE_VALUE &value) {
    ++st.top;
    st.states[st.top] = int16_of(state);
    st.values[st.top] = value;
}

// Reduces by a rule: runs its action on the right side's values, pops them
// and pushes the goto state with the rule's value. The caller has made room.
void reduce(STACKS &st, int rule) {
    int n = parse_rule_len[rule];
    PARSE_VALUE value = n ? st.values[st.top - n + 1] : PARSE_VALUE{};
    parse_hooks.action(rule, &st.values[st.top - n], &value);
    st.top -= n;
    push(st, parse_goto[st.states[st.top]][parse_rule_lhs[rule]], value);
}

// The action of a state on a terminal: its forced reduction, if any, else
// the table's entry.
int action_of(int state, int symbol) {
    if (parse_forced[state]) return -parse_forced[state];
    return parse_action[state][symbol];
}

}  // namespace

const PARSE_HOOKS parse_default_hooks = {
    default_next_token,
    default_token_value,
    parse_report_error,
    parse_run_action,
};
PARSE_HOOKS parse_hooks = parse_default_hooks;

void parse_run_action(int rule, PARSE_VALUE *rhs, PARSE_VALUE *value) {
    parse_grammar_action(rule, rhs, *value);
}

int16_t parse_script() {
    int16_t frame_states[PARSE_STACK_INITIAL];
    PARSE_VALUE frame_values[PARSE_STACK_INITIAL];
    STACKS st{frame_states, frame_values, PARSE_STACK_INITIAL, 0, nullptr, nullptr};
    st.states[0] = 0;
    st.values[0] = PARSE_VALUE{};
    int recovering = 0;    // tokens still to shift before errors count again
    int16_t result = PARSE_ACCEPTED;
    parse_lookahead = PARSE_NO_LOOKAHEAD;

    for (;;) {
        if (!make_room(st, &result)) return result;
        int state = st.states[st.top];
        int act;
        if (parse_forced[state]) {
            act = -parse_forced[state];
        } else {
            if (parse_lookahead == PARSE_NO_LOOKAHEAD) {
                int token = parse_hooks.next_token();
                parse_lookahead = token <= 0 ? TK_END : token;
            }
            act = parse_action[state][symbol_of(parse_lookahead)];
        }

        if (act == PARSE_ACCEPT) return PARSE_ACCEPTED;
        if (act > 0) {
            PARSE_VALUE value;
            parse_hooks.token_value(&value);
            push(st, act, value);
            if (parse_lookahead != TK_END) parse_lookahead = PARSE_NO_LOOKAHEAD;
            if (recovering) --recovering;
            continue;
        }
        if (act < 0) {
            reduce(st, -act);
            continue;
        }

        // A syntax error.
        if (recovering == 0) parse_hooks.report_error("parse error");
        if (recovering == kRecoveryShifts) {
            if (parse_lookahead == TK_END) return PARSE_ABANDONED;
            parse_lookahead = PARSE_NO_LOOKAHEAD;
        }
        recovering = kRecoveryShifts;
        // Uncover a state that acts on the error token. A state reached by an
        // empty reduction made here, that then had to be popped, must not
        // make that reduction again.
        int no_reduce_at = -1;
        int reduced_empty_at = -1;
        for (;;) {
            int s = st.states[st.top];
            int a = action_of(s, PARSE_SYM_ERROR);
            if (a < 0 && st.top == no_reduce_at) a = 0;
            if (a == PARSE_ACCEPT) return PARSE_ACCEPTED;
            if (a > 0) {
                if (!make_room(st, &result)) return result;
                PARSE_VALUE value;
                parse_hooks.token_value(&value);
                push(st, a, value);
                break;
            }
            if (a < 0) {
                if (!make_room(st, &result)) return result;
                int from = st.top;
                reduce(st, -a);
                reduced_empty_at = parse_rule_len[-a] == 0 ? from : -1;
                continue;
            }
            if (st.top == 0) return PARSE_ABANDONED;
            --st.top;
            if (reduced_empty_at == st.top) no_reduce_at = st.top;
            reduced_empty_at = -1;
        }
    }
}
