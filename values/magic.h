// Magic variables: a MAGIC record hung on a value's `link` ties it to
// interpreter or process state. mg_scalar_get refreshes a special
// variable's scalar from the state before a read; mg_set carries an
// assigned value into the state; mg_scalar_length gives the length of the
// match variables without copying the matched text.
#pragma once
#include <cstdint>
#include "values/stab.h"
#include "values/str.h"

struct SPAT;
struct STAB;
struct CMD;

// A MAGIC is a STR used as a record: its text is the name (kind '*': the
// bare symbol name; 'E', 'S': the hash key; 'L': the line number), num.owner
// the owner, magic_kind the kind and, for kind '*', magic_table the package.
using MAGIC = STR;

STR *mg_scalar_get(MAGIC *mg);
// A symbol's scalar as a read sees it: refreshed through its MAGIC first
// when the symbol marks its scalar magical. None when it has no scalar.
inline STR *mg_symbol_scalar(STAB *s) {
    STR *v = stab_scalar(s);
    if (v && (stab_slots(s)->sym_flags & SYMF_MAGIC_SCALAR) && v->link) v = mg_scalar_get(v->link);
    return v;
}
uint32_t mg_scalar_length(MAGIC *mg);
// mg is the assigned value's MAGIC, or for a substr/vec lvalue its target.
void mg_set(MAGIC *mg, STR *value);

// What assignments reach in the layers above. vec as an lvalue (the vec
// operator, exec/run/scalar_ops.cpp): the field the lvalue names gets the
// assigned number; the pair is detached, so one lvalue assigns once.
void vec_store(STR *target, STR *lvalue);
// The ids of the DOS services (dos/services.cpp), a system without users:
// every id is 0, setting 0 succeeds and any other id fails (-1).
int os_get_uid();
int os_get_euid();
int os_get_gid();
int os_get_egid();
int os_set_uid(int id);
int os_set_gid(int id);

// The debugger's source-line values carry a kind-0 record whose owner is
// the line's hook statement (a CMD) rather than a symbol; this hangs one and
// tags it so the variable hooks leave it alone.
void mg_attach_line_hook(STR *line_value, CMD *hook);
bool mg_is_line_hook(const MAGIC *mg);

// What the match variables read from the current pattern's last match:
// group n spans startp[n]..endp[n] (startp[n] none: the group took no part).
struct MG_MATCH {
    int has_regexp;              // 0: the current pattern has no REGEXP
    int nparens;
    int lastparen;
    const char *const *startp;
    const char *const *endp;
    const char *subject_begin;   // saved subject start, or none
    const char *subject_end;
};
// Set by the pattern operators: fills the record from the current pattern
// and returns 1, or returns 0 when there is no current pattern. Until it is
// set there is none.
extern int (*mg_match_source)(MG_MATCH *m);

// ---- State of the special variables -------------------------------------
// Program-wide state that the special variables read and write. Several
// later modules own the behaviour behind it (handles, formats, patterns,
// list assignment, start-up); they use these variables rather than keeping
// their own copies.
extern SPAT *mg_current_pattern;        // the current pattern (match variables)
extern SPAT *mg_last_pattern;           // the last successful pattern
extern SPAT *mg_debugger_pattern;       // last pattern saved while $^P changes
extern STAB *mg_last_read_handle;       // $. reads its line count
extern STAB *mg_selected_handle;        // $% $= $- $^ $~ $| act on its IOREC
extern char *mg_ofs;                    // $, (heap text or none) and its length
extern uint16_t mg_ofs_length;
extern char *mg_ors;                    // $\ (heap text or none) and its length
extern uint16_t mg_ors_length;
extern char *mg_ofmt;                   // $# (heap text or none)
extern char *mg_chopset;                // $: the format line-break characters
extern int16_t mg_arybase;              // $[
extern int16_t mg_maxsysfd;             // $^F, 2 at start
extern int16_t mg_debugger;             // $^P: the -d flag
extern int32_t mg_basetime;             // $^T
extern int16_t mg_multiline;            // $*
extern char *mg_inplace;                // $^I (heap text), none: no in-place editing
extern int16_t mg_uid, mg_euid, mg_gid, mg_egid;   // $< $> $( $)
extern int16_t mg_delayed_setid;        // non-zero while a list assignment runs
// The bits of mg_delayed_setid: a list assignment runs, and which ids it
// assigned (they are set once it has ended).
enum : int16_t {
    SETID_RUID = 0x01,          // $<
    SETID_EUID = 0x02,          // $>
    SETID_RGID = 0x10,          // $(
    SETID_EGID = 0x20,          // $)
    SETID_ASSIGNING = 0x0100,
};
extern int mg_localizing;               // non-zero while `local` assigns
// The argument vector and environment the process started with ($0 writes
// over them), and the length of that area (0 until first measured).
extern char **mg_origargv;
extern int mg_origargc;
extern char **mg_origenviron;
extern uint16_t mg_origalen;
