// Symbols and packages. Every name lives in a STAB whose text buffer is its
// slot record; the package tables are 128-bucket hashes that never split.
// Unqualified names go to the current package unless they are forced into
// main (the standard handles and hashes, and every name not starting with a
// letter); P'x names x in package P, whose table is the hash slot of the
// symbol _P of main (A'B'x: the symbol _B of package A). Names of any length
// are accepted: the package symbol's name is built in growable storage.
#include "values/mem.h"
#include "values/stab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"

HASH *sym_main_package = nullptr;
HASH *sym_current_package = nullptr;

namespace {

int16_t generated_count = 0;

constexpr const char *kForcedNames[] = {"ARGV", "ARGVOUT", "ENV", "INC", "SIG", "STDIN", "STDOUT", "STDERR"};

bool is_forced(const char *name, uint32_t len) {
    if (len == 0 || name[0] < 'A' || name[0] > 'Z') return false;
    for (const char *f : kForcedNames)
        if (std::strlen(f) == len && std::memcmp(f, name, len) == 0) return true;
    return false;
}

uint16_t current_line() { return cmd_current ? cmd_current->line : 0; }

// The package unqualified names go to: the one being compiled into while
// compiling, else the running statement's.
HASH *current_package() {
    if (cmd_current && cmd_current != &cmd_compiling && cmd_current->package) return cmd_current->package;
    return sym_current_package ? sym_current_package : sym_main_package;
}

char *copy_text(const char *text, size_t len) {
    char *p = static_cast<char *>(mem_alloc(len + 1));
    std::memcpy(p, text, len);
    p[len] = '\0';
    return p;
}

// A new symbol: slot record, name record, magical scalar for $1, $2, ...
void make_symbol(STAB *s, HASH *table, const char *bare, uint32_t bare_len) {
    sym_fresh_slots(s);
    if (s->link) {  // a leftover record of the plain value this entry held
        str_release(s->link);
        s->link = nullptr;
    }
    str_attach_magic(s, s, '*', bare, bare_len);
    if (s->link) s->link->magic_table = table;
    if (bare_len > 0 && bare[0] >= '1' && bare[0] <= '9') {
        STAB_SLOTS *sl = stab_slots(s);
        sl->sym_flags |= SYMF_MAGIC_SCALAR;
        str_attach_magic(sl->scalar, s, 0, nullptr, 0);
    }
}

}  // namespace

HASH *stab_package(STAB *s) {
    return s && s->link ? static_cast<HASH *>(s->link->magic_table) : nullptr;
}

void sym_fresh_slots(STAB *s) {
    s->flags = 0;
    s->num_ok = 0;
    str_reserve(s, kStabSlotsSize);
    std::memset(s->buf, 0, kStabSlotsSize);
    STAB_SLOTS *sl = stab_slots(s);
    std::memcpy(sl->tag, "StB", 4);
    sl->scalar = str_alloc(0);
    sl->line = current_line();
    sl->self = s;
    s->length = kStabSlotsSize;
    s->flags = SF_TEXT_OK;
    s->state = SS_PLAIN;
    s->is_glob = 1;
}

HASH *sym_make_main_package() {
    HASH *main = htab_create(0);
    main->pkg_name = copy_text("main", 4);
    sym_main_package = main;
    sym_current_package = main;
    STAB *s = sym_lookup("_main", 3);
    stab_slots(s)->hash = main;
    return main;
}

STAB *sym_lookup(const char *name, int flags) { return sym_lookup_counted(name, std::strlen(name), flags); }

STAB *sym_lookup_counted(const char *name, uint32_t len, int flags) {
    if (!sym_main_package) return nullptr;
    // The last apostrophe that is not the name's last byte, and the one before.
    long last = -1;
    for (uint32_t i = 0; i + 1 < len; i++)
        if (name[i] == '\'') last = static_cast<long>(i);
    long prev = -1;
    for (long i = 0; i < last; i++)
        if (name[i] == '\'') prev = i;

    HASH *table;
    const char *bare = name;
    uint32_t bare_len = len;
    if (last == 0) {  // 'x is main's x
        table = sym_main_package;
        bare++;
        bare_len--;
    } else if (len > 0 && chr_is_alpha(name[0]) && !is_forced(name, len)) {
        table = current_package();
    } else {
        table = sym_main_package;
    }

    if (last > 0) {
        std::string pkg(name, static_cast<size_t>(last));
        std::string pkg_sym;
        if (prev < 0) {
            pkg_sym = "_" + pkg;
        } else {
            pkg_sym = pkg.substr(0, static_cast<size_t>(prev) + 1) + "_" + pkg.substr(static_cast<size_t>(prev) + 1);
        }
        // A plain look-up makes nothing, not even the package.
        STAB *ps = sym_lookup_counted(pkg_sym.data(), static_cast<uint32_t>(pkg_sym.size()), flags ? 1 : 0);
        if (!ps) return nullptr;
        STAB_SLOTS *psl = stab_slots(ps);
        if (!psl->hash) {
            if (!flags) return nullptr;
            psl->hash = htab_create(0);
        }
        if (!psl->hash->pkg_name) psl->hash->pkg_name = copy_text(pkg.data(), pkg.size());
        table = psl->hash;
        bare = name + last + 1;
        bare_len = len - static_cast<uint32_t>(last) - 1;
    }

    STR *entry = htab_get(table, bare, bare_len, flags != 0);
    if (entry == &str_undef_value) return nullptr;
    STAB *s = static_cast<STAB *>(entry);
    if (!s->flags && !s->is_glob) {
        make_symbol(s, table, bare, bare_len);
        if (flags & SYM_SEEN_TWICE) s->flags |= SF_SEEN_TWICE;
        return s;
    }
    s->flags |= SF_SEEN_TWICE;
    return s;
}

STAB *sym_ensure_array(STAB *s) {
    STAB_SLOTS *sl = stab_slots(s);
    if (!sl->array) sl->array = ary_create(s);
    return s;
}

STAB *sym_ensure_hash(STAB *s) {
    STAB_SLOTS *sl = stab_slots(s);
    if (!sl->hash) sl->hash = htab_create(128);
    return s;
}

STAB *sym_source_file(const char *filename) {
    std::string name = std::string("_<") + filename;
    STAB *s = sym_lookup_counted(name.data(), static_cast<uint32_t>(name.size()), 1);
    str_set_text(stab_scalar(s), filename);
    if (mg_debugger) {
        sym_ensure_array(s);
        sym_ensure_hash(s);
    }
    return s;
}

void sym_value_qualified_name(STR *result, STR *globval) {
    STAB_SLOTS *rec = sym_glob_record(globval);
    if (!rec || !rec->self) return;
    STAB *self = rec->self;
    HASH *pkg = stab_package(self);
    if (!pkg || !pkg->pkg_name) return;
    std::string q = std::string(pkg->pkg_name) + "'" + stab_name(self);
    str_set_counted(result, q.data(), static_cast<uint32_t>(q.size()));
}

IOREC *io_create() {
    auto *io = static_cast<IOREC *>(mem_calloc(1, sizeof(IOREC)));
    io->page_len = 60;
    return io;
}

STAB *sym_generate() {
    char name[16];
    snprintf(name, sizeof name, "_GEN_%d", generated_count);
    generated_count = int16_of(generated_count + 1);
    return sym_lookup(name, 1);
}

void sym_warn_single_use(int first, int last) {
    HASH *tb = sym_main_package;
    if (!tb || !tb->buckets) return;
    if (first < 0) first = 0;
    if (last > tb->mask) last = tb->mask;
    for (int b = first; b <= last; b++) {
        for (HASH_ENTRY *e = tb->buckets[b]; e; e = e->next) {
            STAB *s = static_cast<STAB *>(e->value);
            if (!stab_is_glob(s) || (s->flags & SF_SEEN_TWICE)) continue;
            if (cmd_current) cmd_current->line = stab_slots(s)->line;
            err_warn("Possible typo: \"%s\"", stab_name(s));
        }
    }
}

namespace {

// The text a glob value reads as: "*", the package, an apostrophe and the
// bare name of the symbol that owns the record.
void glob_name(STR *out, const STAB_SLOTS &rec) {
    str_set_counted(out, "*", 1);
    HASH *pkg = stab_package(rec.self);
    if (!pkg || !pkg->pkg_name) return;
    str_append_text(out, pkg->pkg_name);
    str_append_counted(out, "'", 1);
    str_append_text(out, stab_name(rec.self));
}

}  // namespace

STAB_SLOTS *sym_glob_record(STR *v) {
    if (!v) return nullptr;
    if (stab_is_glob(v)) return stab_slots(v);
    STR *x = v->link;
    if (v->is_glob != GLOB_COPY || !v->flags || !x || x->magic_kind != 'X' || !x->buf ||
        x->length != kStabSlotsSize || std::memcmp(x->buf, "StB", 4) != 0)
        return nullptr;
    // A copy edited in place (tr, chop, read, vec) no longer reads as the
    // glob's name: it is a plain text from then on.
    auto *rec = reinterpret_cast<STAB_SLOTS *>(x->buf);
    STR *name = str_alloc(0);
    glob_name(name, *rec);
    bool same = name->length == v->length && std::memcmp(name->buf, v->buf, v->length) == 0;
    str_release(name);
    if (!same) v->is_glob = 0;
    return same ? rec : nullptr;
}

void sym_copy_glob(STR *dst, STR *src) {
    STAB_SLOTS *rec = sym_glob_record(src);
    if (!rec) {  // no record behind it (any more): its text is all it is
        src->is_glob = 0;
        str_copy(dst, src);
        return;
    }
    rec->sym_flags |= SYMF_SHARED;
    if (dst->link && dst->link->magic_kind == '*') {  // glob assignment
        str_set_counted(dst, reinterpret_cast<const char *>(rec), kStabSlotsSize);
        dst->is_glob = GLOB_SYMBOL;
        return;
    }
    STAB_SLOTS saved = *rec;  // dst may hold the record src's came from
    STR *name = str_alloc(0);
    glob_name(name, saved);
    str_set_counted(dst, name->buf, name->length);
    str_release(name);
    if (dst->link && dst->link->magic_kind == 'X') {
        str_release(dst->link);
        dst->link = nullptr;
    }
    if (dst->link) return;  // another kind of magic: the name as a plain text
    STR *x = str_alloc(kStabSlotsSize);
    str_set_counted(x, reinterpret_cast<const char *>(&saved), kStabSlotsSize);
    x->magic_kind = 'X';
    x->num.owner = saved.self;
    x->magic_table = stab_package(saved.self);
    dst->link = x;
    dst->is_glob = GLOB_COPY;
}

STR *sym_edit_target(STR *v) { return stab_is_glob(v) ? str_temp_copy(v) : v; }

void sym_glob_copied(STR *src) {
    if (stab_is_glob(src)) stab_slots(src)->sym_flags |= SYMF_SHARED;
}

STAB *sym_glob_value(STAB *s) {
    sym_ensure_array(s);
    sym_ensure_hash(s);
    STAB_SLOTS *sl = stab_slots(s);
    if (!sl->handle) sl->handle = io_create();
    sl->sym_flags |= SYMF_SHARED;
    return s;
}

namespace {

// What the record points at goes only when nothing else can reach it: a
// record copied in from another name belongs to that name, and one handed
// out as a glob value may still be used through a copy.
void release_contents(STAB *s) {
    STAB_SLOTS *sl = stab_slots(s);
    bool own = sl->self == s;
    if (own && sl->handle) io_close(s, 0);
    if (own && !(sl->sym_flags & SYMF_SHARED)) {
        ary_destroy(sl->array);
        htab_destroy(sl->hash, 0);
        str_release(sl->scalar);
        if (IOREC *io = sl->handle) {
            std::free(io->top_name);
            std::free(io->fmt_name);
            std::free(io);
        }
        if (SUBR *sub = sl->subroutine) {
            if (sub->to_save) ary_destroy(sub->to_save);
            if (sub->body) cmd_release_chain(sub->body);
            std::free(sub);
        }
    }
    std::memset(s->buf + 4, 0, kStabSlotsSize - 4);
}

}  // namespace

void sym_discard_slots(STAB *s) {
    if (!s || !stab_is_glob(s)) return;
    release_contents(s);
}

void sym_release_slots(STAB *s) {
    if (!s || !stab_is_glob(s)) return;
    release_contents(s);
    sym_fresh_slots(s);
}

STR *msg_eval_error_target() {
    STAB *at = sym_lookup("@", 1);
    if (at) return stab_scalar(at);
    static STR *early = nullptr;  // a fatal error before the main package exists
    if (!early) early = str_alloc(0);
    return early;
}
