// DOS services: running programs through the swapping-spawn kit, pipes
// emulated with temporary files, drive and directory, sleep, device control
// and the user and group ids of a system that has none.
#pragma once
#include <cstdint>
#include <cstdio>

struct STR;

// ---- running programs
// The list form of `system`: runs the result-stack entries that arglast
// designates for the list operand, the program being the text of program
// when it is given and not empty, else the first item; 0 for no items.
int16_t os_spawn_list(STR *program, int16_t *arglast);
// The same over a plain vector of items (a missing item is an empty argument).
int16_t os_spawn_items(STR *program, STR *const *items, int16_t count);
int16_t os_spawn_command(const char *command);

// ---- pipes emulated with temporary files
struct PIPE_REC {
    FILE *stream;
    char *temp_name;    // owned
    char *command;      // owned copy
    int16_t mode;       // 0 read pipe, 1 write pipe
    PIPE_REC *next;     // older record
};
extern PIPE_REC *pipe_list;  // newest first

FILE *pipe_open(const char *command, const char *mode);
int pipe_close(FILE *stream);
void pipe_close_all();
int pipe_record_add(FILE *stream, char *command, char *temp_name, int16_t mode);

// ---- drive and directory, sleep, device control
int os_chdir(const char *path);
int os_select_drive(int drive);
void os_sleep(uint16_t seconds);
void os_idle();
// A string argument passes its buffer (text, at least 256 bytes), a numeric
// one its value (text null).
int16_t os_ioctl(int fd, int16_t request, char *text, int32_t number);
int os_startup_hook();
// The ids (os_get_uid ...) are declared with the variables that read and set
// them, in values/magic.h; the hook the sleep loop runs, os_sleep_hook, with
// the signals in values/signal.h.
