// Stand-ins for functions of modules not built yet, enough for the
// operators of exec/sprintf.cpp and exec/pack.cpp and their tests. Each
// goes when the real one lands: the str_ functions, the temporaries stack
// and the static values to values/str.cpp, err_fatal to
// values/messages.cpp, mg_set to values/magic.cpp, sym_value_qualified_name
// to values/stab.cpp, plat_atof to platform/, the result stack to
// exec/eval.cpp. They are weak, so a real definition wins.
#define PENDING __attribute__((weak))
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/eval.h"
#include "pending/ops_pending.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/str.h"

PENDING STR str_undef_value;
PENDING STR str_yes_value;
PENDING STR str_no_value;
PENDING STR **tmps_list;
PENDING int16_t tmps_top = -1;
PENDING int16_t tmps_floor = -1;
PENDING int32_t tmps_max = -1;
PENDING ARRAY *stack;

PENDING char *str_reserve(STR *s, uint32_t size) {
    if (size >= 65536) {
        fprintf(stderr, "Allocation too large: %lx\n", static_cast<unsigned long>(size));
        plat_exit(1);
    }
    if (s->capacity < size) {
        s->buf = static_cast<char *>(realloc(s->buf, size));
        s->capacity = static_cast<uint16_t>(size);
    }
    return s->buf;
}

PENDING char *str_format_number(STR *s) {
    if (!s || s == &str_undef_value) return const_cast<char *>("");
    str_reserve(s, 30);
    if (s->num_ok)
        snprintf(s->buf, 30, "%.20g", s->num.number);
    else
        s->buf[0] = 0;
    s->length = static_cast<uint16_t>(strlen(s->buf));
    s->flags = SF_TEXT_OK;
    return s->buf;
}

PENDING char *str_text(STR *s) {
    if (s->flags) return s->buf;
    return str_format_number(s);
}

PENDING uint32_t str_length(STR *s) {
    if (!s) return 0;
    if (!s->flags) str_format_number(s);
    return s->buf ? s->length : 0;
}

PENDING double str_parse_number(STR *s) {
    if (!s || s == &str_undef_value) return 0;
    double n = s->flags && s->buf ? plat_atof(s->buf) : 0;
    s->num.number = n;
    s->num_ok = 1;
    return n;
}

PENDING double str_number(STR *s) { return s->num_ok ? s->num.number : str_parse_number(s); }

PENDING void str_set_number(STR *s, double n) {
    if (s == &str_undef_value) return;
    s->flags = 0;
    s->num.number = n;
    s->num_ok = 1;
}

PENDING void str_set_counted(STR *s, const char *bytes, uint32_t length) {
    if (s == &str_undef_value) return;
    str_reserve(s, length + 1);
    if (bytes) memmove(s->buf, bytes, length);
    s->length = static_cast<uint16_t>(length);
    s->buf[length] = 0;
    s->num_ok = 0;
    s->flags = SF_TEXT_OK;
}

PENDING void str_set_text(STR *s, const char *text) {
    if (!text) text = "";
    str_set_counted(s, text, static_cast<uint32_t>(strlen(text)));
}

PENDING void str_append_counted(STR *s, const char *bytes, uint32_t length) {
    if (s == &str_undef_value) return;
    if (!s->flags) str_format_number(s);
    str_reserve(s, s->length + length + 1u);
    memmove(s->buf + s->length, bytes, length);
    s->length = static_cast<uint16_t>(s->length + length);
    s->buf[s->length] = 0;
    s->num_ok = 0;
    s->flags = SF_TEXT_OK;
}

PENDING void str_append_str(STR *dst, STR *src) {
    if (!src) return;
    uint32_t len = str_length(src);
    str_append_counted(dst, str_text(src), len);
}

PENDING void str_copy(STR *dst, STR *src) {
    if (dst == src || dst == &str_undef_value) return;
    if (!src) {
        dst->num_ok = 0;
        dst->flags = 0;
        return;
    }
    if (src->flags) {
        str_set_counted(dst, src->buf, src->length);
        dst->num_ok = src->num_ok;
        dst->num = src->num;
    } else if (src->num_ok) {
        str_set_number(dst, src->num.number);
    } else {
        dst->num_ok = 0;
        dst->flags = 0;
    }
}

PENDING void tmps_push(STR *s) {
    ++tmps_top;
    if (tmps_top > tmps_max) {
        tmps_max = tmps_top;
        if (tmps_max % 128 == 0)
            tmps_list = static_cast<STR **>(realloc(tmps_list, (tmps_max + 128) * sizeof(STR *)));
    }
    tmps_list[tmps_top] = s;
    if (s->flags) s->flags |= SF_TEMP;
}

PENDING STR *str_make_temp(STR *s) {
    if (s && s != &str_undef_value) tmps_push(s);
    return s;
}

PENDING STR *str_from_number(double n) {
    STR *s = str_alloc(0);
    str_set_number(s, n);
    return s;
}

PENDING void tmps_free_above(int16_t floor) {
    while (tmps_top > floor) {
        str_release(tmps_list[tmps_top]);
        tmps_list[tmps_top--] = nullptr;
    }
}

PENDING void err_fatal(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputs(".\n", stderr);
    plat_exit(255);
}

PENDING void mg_set(STR *, STR *) {}

PENDING double plat_atof(const char *s) { return atof(s); }

PENDING void sym_value_qualified_name(STR *, STR *) {}

PENDING void str_attach_magic(STR *s, void *owner, int kind, const char *name, uint32_t name_length) {
    if (s == &str_undef_value || s->link) return;
    STR *mg = str_alloc(name_length);
    mg->num.owner = owner;
    mg->magic_kind = static_cast<uint8_t>(kind);
    if (name) str_set_counted(mg, name, name_length);
    s->link = mg;
}

PENDING STR *str_temp_copy(STR *s) {
    STR *t = str_alloc(0);
    str_copy(t, s);
    return str_make_temp(t);
}
