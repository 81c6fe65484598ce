// tr/// and y///: each byte through the table the scanner built, in place.
#include "compiler/tree/expr.h"
#include "compiler/tree/spat.h"
#include "exec/run/eval.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

// Rewrites the target's bytes through a lookup table and returns how many bytes were translated,
// squeezed out or deleted; a plain loop serves when the length cannot change, a compacting one
// when squeezing or deleting may shorten the text.
int do_trans(STR *target, EXPR *e) {
    const int16_t *table = e->arg[2].p.table;
    if (!table || !target) err_fatal("panic: do_trans");
    target = sym_edit_target(target);
    char *text = str_text(target);
    if (!text) err_fatal("panic: do_trans");
    uint32_t length = str_length(target);
    int16_t options = e->arg[2].number;
    uint16_t count = 0;
    unsigned char *s = reinterpret_cast<unsigned char *>(text);
    if (!(options & (TR_SQUEEZE | TR_DELETE_OPT))) {
        for (uint32_t k = 0; k < length; k++) {
            // A negative entry leaves the byte as it is and uncounted.
            int16_t code = table[s[k]];
            if (code >= 0) {
                s[k] = static_cast<unsigned char>(code);
                count = uint16_of(count + 1);
            }
        }
    } else {
        bool squeeze = (options & TR_SQUEEZE) != 0;
        bool translated = false;
        uint32_t d = 0;
        for (uint32_t k = 0; k < length; k++) {
            unsigned char c = s[k];
            int16_t code = table[c];
            if (code >= 0) {
                unsigned char out = static_cast<unsigned char>(code);
                // Since d never passes k, this store cannot overwrite a byte still to be read; a
                // squeezed one is overwritten later.
                s[d] = out;
                // squeezing looks at whatever byte was written last
                if (translated && squeeze && d > 0 && s[d - 1] == out) continue;
                d++;
                translated = true;
                count = uint16_of(count + 1);
            } else if (code == TR_KEEP) {
                // Any other negative code writes nothing, which deletes the byte.
                s[d++] = c;
            }
        }
        s[d] = '\0';
        // Adds the dropped bytes: "aabc" with a to x squeezed, b kept and c deleted gives "xb", 1
        // + (4 - 2) = 3.
        count = uint16_of(count + (length - d));
        target->length = uint16_of(d);
    }
    // The cached number no longer matches changed text.
    if (count) {
        target->num_ok = 0;
        target->flags = SF_TEXT_OK;
    }
    if (target->link) mg_set(target->link, target);
    return count;
}
