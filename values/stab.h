// Symbols and packages: STAB (a STR whose buffer is its STAB_SLOTS record),
// the file-handle record IOREC, lookup of possibly package-qualified names
// (P'x), package tables, file symbols, generated symbols, the single-use
// report of -w and the release of a symbol's slots.
#pragma once
#include <cstdint>
#include "platform/platform.h"
#include "values/str.h"

struct ARRAY;
struct HASH;
struct FMTFIELD;
struct SUBR;
struct DIR_STREAM;
struct IOREC;

// A symbol entry is a STR (its text buffer is the slot record); the distinct
// type keeps symbol pointers apart from plain values.
struct STAB : STR {};

// sym_flags bits
enum : uint8_t {
    SYMF_MAGIC_SCALAR = 0x01,   // the scalar is read through mg_scalar_get
    SYMF_SHARED = 0x02,         // a copy of this record may exist (glob value
                                // taken): releasing the slots must not free
                                // what the copy still points at
};

// The slot record. It lives in the STAB's text buffer (length and capacity
// kStabSlotsSize) and is copied byte for byte by glob assignment, so two
// names then share their scalar, array, hash, handle, format and sub.
struct STAB_SLOTS {
    char tag[4];            // "StB" and a NUL
    STR *scalar;
    IOREC *handle;
    FMTFIELD *format;
    ARRAY *array;
    HASH *hash;             // for the package symbol _P: that package's table
    STAB *self;             // the owning STAB
    SUBR *subroutine;
    int16_t compile_mark;   // generation mark of the shared-variable test
    uint16_t line;          // line of creation
    uint8_t sym_flags;
};
inline constexpr uint16_t kStabSlotsSize = sizeof(STAB_SLOTS);

// IOREC flags
enum : uint8_t {
    IOF_ARGV = 0x01,        // the <> stream over @ARGV
    IOF_START = 0x02,       // start pending (first read resets the count)
    IOF_FLUSH = 0x04,       // autoflush ($|)
};

struct IOREC {
    FILE *ifp;              // stream read from (every open handle)
    FILE *ofp;              // stream written to, or none for input-only
    DIR_STREAM *dirp;
    int32_t lines;          // $.
    int32_t page;           // $%
    int32_t page_len;       // $=, 60 at creation
    int32_t lines_left;     // $-
    char *top_name;         // $^ (heap) or none
    STAB *top_stab;
    char *fmt_name;         // $~ (heap) or none
    STAB *fmt_stab;
    char type;              // NUL never opened, ' ' closed, '<' '>' 'a' '|' '-'
    uint8_t flags;
};

// A value is a symbol value only when the symbol code tagged it; a text
// that merely looks like a slot record stays a text.
inline bool stab_is_glob(const STR *s) {
    return s && s->is_glob == GLOB_SYMBOL && s->buf && s->flags && s->length == kStabSlotsSize;
}
inline STAB_SLOTS *stab_slots(STR *s) { return reinterpret_cast<STAB_SLOTS *>(s->buf); }
inline STR *stab_scalar(STAB *s) { return stab_slots(s)->scalar; }
inline ARRAY *stab_array(STAB *s) { return stab_slots(s)->array; }
inline HASH *stab_hash(STAB *s) { return stab_slots(s)->hash; }
inline IOREC *stab_io(STAB *s) { return stab_slots(s)->handle; }
// The bare name (after the last apostrophe), from the symbol's '*' record.
// Inline: every store into a hash element asks it.
inline const char *stab_name(STAB *s) { return s && s->link && s->link->buf ? s->link->buf : ""; }
// The package table holding the symbol (from its '*' record), or none.
HASH *stab_package(STAB *s);

// The main package table (made by sym_make_main_package at start-up).
extern HASH *sym_main_package;
// The package being compiled into; the `package` statement changes it.
// While a script runs, unqualified names go to the running statement's
// package instead (the statement's `package` field).
extern HASH *sym_current_package;

// Makes the main package table, stores it in the hash slot of "_main" and
// names it "main"; sets sym_main_package and sym_current_package.
HASH *sym_make_main_package();
// flags: 0 looks only; non-zero creates; SYM_SEEN_TWICE marks a new symbol
// seen twice.
enum : int { SYM_CREATE = 1, SYM_SEEN_TWICE = 2 };
STAB *sym_lookup(const char *name, int flags);
STAB *sym_lookup_counted(const char *name, uint32_t length, int flags);
STAB *sym_ensure_array(STAB *s);
STAB *sym_ensure_hash(STAB *s);
STAB *sym_source_file(const char *filename);
void sym_value_qualified_name(STR *result, STR *globval);
IOREC *io_create();
STAB *sym_generate();
void sym_warn_single_use(int first, int last);
// Releases what the slots hold. The symbol is left with an empty fresh
// record, so compiled references to it stay usable.
void sym_release_slots(STAB *s);
// Releases what the record holds (under the same rules) and leaves it
// empty, for a record that is about to be replaced.
void sym_discard_slots(STAB *s);
// Gives the symbol a fresh slot record (new scalar, current line, itself as
// owner) in place of whatever its buffer held.
void sym_fresh_slots(STAB *s);
// Called for every copy of a glob value (str_copy, str_duplicate): the
// record it came from can now be reached through the copy, so releasing the
// symbol's slots must leave what it points at alone.
void sym_glob_copied(STR *src);
// The slot record a glob value stands for: a symbol's own, or the one a
// copy carries; none for any other value.
STAB_SLOTS *sym_glob_record(STR *v);
// str_copy of a glob value. Into a symbol (glob assignment) the record is
// copied, so the two names share everything; into any other value the
// printable name, with the record kept aside for a later glob assignment.
void sym_copy_glob(STR *dst, STR *src);
// The value an operator that edits its operand in place (tr///, s///,
// read, vec) works on: the value itself, but for a symbol's own STR (a
// package table's element) a temporary copy of the glob value, since the
// symbol's text is its slot record and stays as it is.
STR *sym_edit_target(STR *v);
// The symbol as a value (*name): array, hash and handle made when absent so
// that a copy carries them all, and the record marked as shared.
STAB *sym_glob_value(STAB *s);

// Closing a handle (explicit: the language's `close`), provided by the
// handle module.
int io_close(STAB *s, int explicit_close);
