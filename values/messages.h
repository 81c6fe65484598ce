// Messages, fatal errors and warnings: one formatter that adds the script
// and input position to a text not ending in "\n", and the two ways out:
// err_fatal (ends the run, or unwinds to the innermost eval) and err_warn.
#pragma once
#include <cstdarg>
#include <cstdint>

struct STR;
struct STAB;

// Thrown by err_fatal inside an eval, after $@ holds the message; the eval
// driver catches it at its "_EVAL_" frame.
struct EVAL_UNWIND {};

// The message buffer: the text of the latest message not formatted by the
// "%s" form. It grows as a message needs (never below 1024 bytes), so a long
// file name or label is kept whole; others borrow it as scratch between
// messages and must call msg_buffer_reserve first when they need more room.
extern char *msg_buffer;
extern uint32_t msg_buffer_size;
char *msg_buffer_reserve(uint32_t size);

// Formats a message and adds the position suffix. The result is the buffer
// of a new temporary STR for the format "%s" (any length), else msg_buffer;
// either stays valid until the next message.
char *msg_format(const char *fmt, va_list ap);
// Length of the text msg_format returned last.
extern uint32_t msg_length;

[[noreturn]] void err_fatal(const char *fmt, ...);
void err_warn(const char *fmt, ...);

// The position of the current statement (compiler/tree/cmd.cpp): 0 when no
// statement with a line is current; else its line, and *file gets its file
// symbol (or none).
uint16_t cmd_current_position(STAB **file);

// The end of a run, before the platform's exit: the handle code's check that
// the run's output reached its files (it says on standard error what did
// not and gives the error number, 0 when nothing was lost). An end with 0
// then ends with that number instead; another status stands.
extern int (*err_output_check)();
int err_end_status(int status);

// State read by the formatter and by err_fatal. The in-eval depth is the
// eval driver's, $? the magic variables', -w and the -e file start-up's.
// The four position values stand in while no statement with a line is
// current (file, line) and while no handle has been read (name, count);
// only tests set them.
extern const char *msg_cur_file;
extern uint32_t msg_cur_line;            // 0: no position
extern const char *msg_last_read_name;   // bare handle name ("" for <>), or none
extern int32_t msg_last_read_lines;      // its line count ($.)
extern int16_t in_eval_depth;            // evals, files and blocks running
extern uint16_t statusvalue;             // $?
extern const char *e_tmpfile_name;       // the -e temporary file, or none
extern uint8_t opt_warn;                 // the -w switch

// The scalar of the symbol "@" ($@), created when missing.
STR *msg_eval_error_target();
