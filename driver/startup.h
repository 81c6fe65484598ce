// Start-up: the command-line switches (also those of a script's "#!" line
// under -x), @INC, finding and opening the script, the standard symbols,
// handles and special variables, compiling and running the main program,
// and the usage and version texts.
#pragma once
#include <csetjmp>
#include <cstdint>

struct STR;

// Entry of both programs; never returns.
[[noreturn]] void drv_main(int argc, char **argv, char **envp);

// Handles the switch letter at text (one of 0 D I U a c d i l n p u v w);
// returns the rest of the cluster to handle next, or none when the cluster
// is finished. White space ends a cluster; any other letter is fatal.
char *switch_parse_one(char *text);

// Appends each non-empty ";"-separated piece of text (none: nothing) to @INC.
void inc_push_path_list(const char *text);

// Make the scalar of a name magical (kind 0, owned by its symbol), looking
// the symbol up with the run-time-compilation byte as create flag.
void magic_register(const char *name, const char *hook, uint32_t length);
// The same for each character of text as a one-character name.
void magic_register_all(const char *text);

// The usage text, with the program name cut after its last "/", "\\", ":".
void drv_print_usage(const char *argv0);
// The version text, then the usage text.
void drv_print_version(const char *argv0);
// Aborts the process through the run time's abort (-u and `dump`).
[[noreturn]] void drv_dump();

// The main program's restart point: a goto whose label lies outside the
// running blocks jumps here with the value 1.
extern jmp_buf drv_restart;

// The revision text ($], -v) and the version number (4.036).
extern const char drv_revision[];
extern const double drv_version_number;

// Switch settings read elsewhere.
extern uint8_t drv_opt_check;      // -c
extern uint8_t drv_opt_dump;       // -u
extern uint8_t drv_opt_switches;   // -s
extern uint8_t drv_opt_search;     // -S
extern char *drv_opt_x_dir;        // -x directory, or none
// The preprocessor flags that -I adds to (-P); none once the script is open.
extern STR *drv_cpp_flags;

// The -0 settings: separator text, its 16-bit character and length.
extern char drv_rs_text[3];
extern int16_t drv_rs_char;
extern int16_t drv_rs_length;
