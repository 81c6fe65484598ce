// Inside the swapping-spawn kit stand-in: the environment block the
// interpreter was started with, the program search, running a child with
// its standard input and output redirected, and the command-interpreter
// stand-in that runs a line when COMSPEC names no existing program.
#pragma once
#include <string>

namespace spawno {

// The block every child inherits and the search reads: the environment the
// interpreter was started with, so script changes to %ENV do not reach it.
char *const *environment();
const char *env_value(const char *name);

// What the last initialisation was given.
struct InitRecord {
    bool called;
    bool has_dir;
    std::string swap_dir;
    unsigned mask;
};
const InitRecord &last_init();

// A regular file the host can execute.
bool is_program(const std::string &path);
// The current directory, then each PATH directory (split at ';' when PATH
// holds one, else at ':'), then the directory of the running program; a
// name holding a '/' is looked for where it says. In each place a name
// without an extension tries NAME.COM, then NAME.EXE (either letter case),
// then the bare name. Empty when nothing is found, with plat_errno 2; batch
// files are never found.
std::string find_program(const char *name);

// Flush our output streams, fork, exec path with argv and the block, with
// standard input and output replaced when in_fd or out_fd is not -1, and
// wait. The exit code (a death by signal gives 128 + the signal), or -1 with
// plat_errno when the program cannot run.
int run(const std::string &path, char *const argv[], int in_fd, int out_fd);

// The command-interpreter stand-in: stages split at `|` and run one after
// another through temporary files, `<`, `>` and `>>`, double quotes group
// words; nothing else is special. The last stage's exit code, 1 after an
// error it reported itself.
int command_line(const char *line);

// A line "voskglob <patterns>[>file]": the patterns are argument words and
// only the final `>file` redirection applies, so no pattern character can
// start or redirect anything. Returns -2 when the line is no such line.
int glob_line(const char *line);

}  // namespace spawno
