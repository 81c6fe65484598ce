// List assignment: a list of scalars, arrays and hashes (or a `local` list)
// on the left, the values on the right. Every consumed right position ends
// up holding what was assigned there, so the list-context result reads the
// assigned values by position.
#include <cstring>

#include "compiler/tree/expr.h"
#include "exec/run/eval.h"
#include "exec/lists/ops.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"
#include "values/util.h"

namespace {

STAB *env_symbol = nullptr;
STAB *sig_symbol = nullptr;

// Fills an array with new elements for the values at first .. last and
// puts each element into its value's position. A temporary of this
// statement that may give up its buffer (split's fields, say) becomes the
// element itself when the temporaries stack holds it where its position
// says: nothing else refers to it, so moving it shows as copying it would.
void fill_array(ARRAY *ar, int16_t first, int16_t last) {
    for (int16_t k = first; k <= last; k++) {
        STR *t = stack->items[k];
        int32_t slot = int32_t{tmps_top} - (last - k);
        if (t && (t->flags & SF_TEMP) && !t->link && !t->is_glob && !t->magic_kind && !t->lv_offset &&
            !t->magic_table && slot > tmps_floor && tmps_list[slot] == t) {
            tmps_list[slot] = &str_undef_value;
            t->flags = static_cast<uint8_t>(t->flags & ~SF_TEMP);
            ary_put(ar, int16_of(k - first), t);
            continue;
        }
        STR *v = str_alloc(0);
        if (t) str_copy(v, t);
        ary_put(ar, int16_of(k - first), v);
        stack->items[k] = v;
    }
}

}  // namespace

void exec_signals_default() {
    for (int i = 1; i <= 22; i++) plat_signal(i, PLAT_SIG_DEFAULT);
}

void exec_array_clear_borrowed(ARRAY *ar) {
    if (ar->owns & AF_OWNS) return;
    for (int16_t i = 0; i <= ar->max; i++) ar->items[i] = nullptr;
    ar->fill = -1;
    ar->owns = AF_OWNS;
}

int16_t do_assign(EXPR *e, int context, int16_t *arglast) {
    int16_t first_left = int16_of(arglast[0] + 1);
    int16_t last_left = arglast[1];
    int16_t first_right = int16_of(arglast[1] + 1);
    int16_t last_right = arglast[2];
    int16_t r = first_right;
    int local = (e->flags & EF_LOCAL) ? 1 : 0;
    mg_localizing = local;
    mg_delayed_setid = SETID_ASSIGNING;
    if (!env_symbol) env_symbol = sym_lookup("ENV", 1);
    if (!sig_symbol) sig_symbol = sym_lookup("SIG", 1);

    // Values the left side may also name are copied first. A temporary that
    // still may give up its buffer is nobody else's: it needs no copy. One
    // plain scalar on the left (`local($n) = @_`) changes no right value
    // but its own, which takes its value from the first of them: nothing
    // to copy, unless the others go on as the list result.
    STR *only = first_left == last_left && (context != G_ARRAY || last_right <= first_right)
                    ? stack->items[first_left] : nullptr;
    bool lone_scalar = only && !only->link && only->state != SS_WHOLE_ARRAY && only->state != SS_WHOLE_HASH &&
                       only->state != SS_FREED;
    if ((e->flags & EF_MAY_SHARE) && !lone_scalar) {
        for (int16_t k = first_right; k <= last_right; k++) {
            STR *v = stack->items[k];
            if (v && !(v->flags & SF_TEMP)) stack->items[k] = str_temp_copy(v);
        }
    }

    for (int16_t li = first_left; li <= last_left; li++) {
        STR *item = stack->items[li];
        if (!item || item->state == SS_FREED) err_fatal("panic: do_assign");
        if (item->state == SS_WHOLE_ARRAY) {
            STAB *s = static_cast<STAB *>(item->num.datum);
            ARRAY *ar;
            if (local) {
                ar = save_array(s);
            } else {
                ar = stab_array(sym_ensure_array(s));
                // @_ borrows the caller's values: the new elements are the
                // array's own, the borrowed ones are let go untouched.
                exec_array_clear_borrowed(ar);
                ar->fill = -1;
            }
            fill_array(ar, r, last_right);
            r = int16_of(last_right + 1);
        } else if (item->state == SS_WHOLE_HASH) {
            STAB *s = static_cast<STAB *>(item->num.datum);
            HASH *tb;
            int kind = 0;
            if (local) {
                tb = save_hash(s);
            } else {
                tb = stab_hash(sym_ensure_hash(s));
                if (s == env_symbol) {
                    kind = 'E';
                    env_clear();
                } else if (s == sig_symbol) {
                    kind = 'S';
                    exec_signals_default();
                }
                htab_empty(tb, 0);
            }
            while (last_right - r >= 1) {
                STR *key = stack->items[r] ? stack->items[r] : &str_no_value;
                const char *ktext = str_text(key);
                uint32_t klen = str_length(key);
                STR *src = stack->items[r + 1];
                // A repeated key reuses the value of its earlier pair, so that
                // the earlier position never refers to a released value.
                // The key is entered before the copy: a temporary key that
                // is also the value would lose its text to it.
                STR *v = htab_get(tb, ktext, klen, 0);
                if (v == &str_undef_value) {
                    v = str_alloc(0);
                    htab_put(tb, ktext, klen, v, 0);
                }
                if (kind && !v->link) str_attach_magic(v, s, kind, ktext, klen);
                str_copy(v, src);
                stack->items[r + 1] = v;
                if (kind) mg_set(v->link, v);
                r = int16_of(r + 2);
            }
            r = int16_of(last_right + 1);
        } else {
            if (local) save_scalar(item);
            if (r <= last_right) {
                str_copy(item, stack->items[r]);
                stack->items[r] = item;
                r++;
            } else {
                str_copy(item, &str_undef_value);
                if (context == G_ARRAY) {
                    last_right++;
                    exec_stack_room(last_right);
                    stack->items[last_right] = item;
                    r = int16_of(last_right + 1);
                }
            }
            if (item->link) mg_set(item->link, item);
        }
    }

    int16_t delayed = mg_delayed_setid;
    mg_delayed_setid = 0;
    mg_localizing = 0;
    if (delayed & (SETID_RUID | SETID_EUID)) {
        if (mg_uid != mg_euid) err_fatal("No setreuid available");
        os_set_uid(mg_uid);
        mg_uid = int16_of(os_get_uid());
        mg_euid = int16_of(os_get_euid());
    }
    if (delayed & (SETID_RGID | SETID_EGID)) {
        if (mg_gid != mg_egid) err_fatal("No setregid available");
        os_set_gid(mg_gid);
        mg_gid = int16_of(os_get_gid());
        mg_egid = int16_of(os_get_egid());
    }

    if (context == G_ARRAY) {
        int16_t count = int16_of(last_right - first_right + 1);
        // The values move down for scalar targets too: the left positions
        // hold the targets in their order, not the values by position.
        for (int16_t k = 0; k < count; k++) stack->items[first_left + k] = stack->items[first_right + k];
        return int16_of(arglast[0] + count);
    }
    STR *result = e->result;
    str_set_number(result, arglast[2] - arglast[1]);
    stack->items[first_left] = result;
    return first_left;
}
