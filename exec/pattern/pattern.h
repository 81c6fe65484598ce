// Shared by the pattern operators (match, substitution, split): compiling a
// run-time pattern, the short-cut search, settling the match variables.
#pragma once
#include <cstdint>

struct STR;
struct SPAT;
struct REGEXP;

// Evaluates the SPAT's run-time pattern above `top` in scalar context, with
// the keep-list of a pattern; returns its value (valid until the next
// evaluation).
STR *pat_runtime_value(SPAT *sp, int16_t top);
// The /o tail of a run-time pattern: the expression goes and the pattern
// is constant from now on; the running statement's condition is optimized
// again when it was left to evaluation.
void pat_keep_once(SPAT *sp, const char *text, uint32_t length);
// Puts a pattern compiled from [text, text + length) in place of the SPAT's
// old one, which is released first (the text may not point into it).
void pat_recompile(SPAT *sp, const char *text, uint32_t length);

// Outcome of the short-cut test of a SPAT against [s, end).
enum PAT_SHORTCUT { PS_NONE, PS_FAIL, PS_SEARCH, PS_LITERAL_HIT };
// Applies the hint or the short-cut string; sets *start for PS_SEARCH and
// *found for PS_LITERAL_HIT. t is the lowest start allowed.
PAT_SHORTCUT pat_shortcut(SPAT *sp, REGEXP *rx, STR *subject, char *t, char *s, char *end, char *hint,
                          char **start, char **found);

// Moves the recorded match of rx out of the subject [base, end) into the
// REGEXP's own copy, so that the match variables never read a subject that
// changes or goes away.
void pat_settle(REGEXP *rx, char *base, char *end);

// Forgets the //g position of a pattern.
void pat_forget_position(SPAT *sp);

// While a substitution evaluates its replacement it holds the REGEXP's
// subject copy aside; the match variables still read the match from it.
extern REGEXP *pat_aside_rx;
extern char *pat_aside_copy;
