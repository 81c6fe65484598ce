/*
 * Runs programs through the two script-level forms, a command line and a list of arguments, and
 * through the lower plat_ calls and the built-in command interpreter. Shell scripts in the scratch
 * directory print their arguments in brackets, so word boundaries can be read from captured output
 * or from files. Two environments matter throughout: set_env changes the block the program was
 * given, which children and the PATH search use, while env_set changes the script's view. A
 * command line whose program is not found goes on to the interpreter, but the list form just
 * reports an error.
 */
#include "dos/dos.h"
#include "platform/platform.h"
#include "platform/dos/spawno.h"
#include "values/util.h"
#include "values/str.h"
#include "values/array.h"
#include "exec/run/eval.h"
#include "dos_fixture.h"
#include <fcntl.h>

namespace {

// Each test gets a scratch directory holding `args` (writes each argument
// as "[arg]" to the file named by $OUT, else to standard output) and a PATH
// of its own, taken into the kit's environment block.
class Spawn : public ScratchDir {
protected:
    std::string old_path, old_comspec;
    // Tells a COMSPEC that was unset from one that was set but empty, so TearDown can restore
    // either.
    bool had_comspec = false;

    void SetUp() override {
        ScratchDir::SetUp();
        old_path = std::getenv("PATH");
        if (const char *c = std::getenv("COMSPEC")) { had_comspec = true; old_comspec = c; }
        // Without COMSPEC the built-in interpreter answers, whatever the host has set.
        set_env("COMSPEC", nullptr);
        mkdir("bin", 0755);
        const char *build = std::getenv("VOSK_BUILD");
        // The colon is added only along with a build directory, because an empty PATH entry would
        // mean the current directory. voskglob is found through this entry.
        std::string path = dir + "/bin:" + (build ? std::string(build) + ":" : "") + old_path;
        set_env("PATH", path.c_str());
        // The closing echo gives a line end even without arguments, so an empty list prints just
        // "\n".
        write_program("bin/args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo");
    }
    void TearDown() override {
        set_env("PATH", old_path.c_str());
        if (had_comspec) set_env("COMSPEC", old_comspec.c_str());
        else set_env("COMSPEC", nullptr);
        ScratchDir::TearDown();
    }

    // Runs fn with descriptor fd (1 or 2) going to a file; gives what was
    // written there.
    template <class F> static std::string output_of(int fd, F fn) {
        // Text already buffered must go out before the switch, or it would land in the capture;
        // the second flush pushes fn's own text into the file before the descriptor is put back.
        // Working on the descriptor and not on a FILE also catches what child processes write.
        fflush(nullptr);
        int saved = dup(fd);
        int file = open("captured.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, fd);
        close(file);
        fn();
        fflush(nullptr);
        dup2(saved, fd);
        close(saved);
        return read_file("captured.txt");
    }
    template <class F> static std::string stderr_of(F fn) { return output_of(2, fn); }
    template <class F> static std::string stdout_of(F fn) { return output_of(1, fn); }
};

// A literal with its NUL bytes.
template <size_t N> std::string bytes(const char (&lit)[N]) { return std::string(lit, N - 1); }

// Borrows the literal: buf points straight at it, so nothing may write through it or free it. The
// caller deletes the STR.
STR *text(const char *t) {
    STR *s = new STR{};
    s->buf = const_cast<char *>(t);
    s->flags = SF_TEXT_OK;
    return s;
}

TEST_F(Spawn, CommandLineRunsDirectlyWithPlainWords) {
    // No quoting on this direct path: "x y" with its quotes becomes two words, "x and y", each
    // keeping one quote. The interpreter, tested further down, does group quoted words.
    struct { const char *line; const char *out; } cases[] = {
        {"args a  b\tc", "[a][b][c]\n"},              // runs of blanks: no empty word
        {"args \"x y\" 'z'", "[\"x][y\"]['z']\n"},   // quotes are ordinary characters
        {"  args  ", "\n"},
    };
    for (auto &c : cases) {
        // Starts as -1 so that a call that never ran cannot pass for status 0.
        int16_t r = -1;
        EXPECT_EQ(stdout_of([&] { r = os_spawn_command(c.line); }), c.out) << c.line;
        EXPECT_EQ(r, 0) << c.line;
    }
}

TEST_F(Spawn, BlankLinesAndEmptyListsRunNothing) {
    set_env("EXESWAP", "/swap/here");
    EXPECT_EQ(os_spawn_command(""), 0);
    EXPECT_EQ(os_spawn_command(" \t\r\n"), 0);
    // The spawn layer is initialised even though no program is started, and takes its swap
    // directory from EXESWAP.
    EXPECT_TRUE(spawno::last_init().called);
    EXPECT_EQ(spawno::last_init().swap_dir, "/swap/here");
    EXPECT_EQ(spawno::last_init().mask, 0xFFu);
    set_env("EXESWAP", nullptr);
    EXPECT_EQ(os_spawn_items(nullptr, nullptr, 0), 0);
    // With EXESWAP removed, the next call's initialisation must not keep the former directory.
    EXPECT_FALSE(spawno::last_init().has_dir);
}

TEST_F(Spawn, ExitStatusesAndDeathBySignal) {
    write_program("bin/quits", "exit $1");
    // $$ is the script's own process id, so it kills itself.
    write_program("bin/dies", "kill -9 $$");
    EXPECT_EQ(os_spawn_command("quits 0"), 0);
    EXPECT_EQ(os_spawn_command("quits 3"), 3);
    EXPECT_EQ(os_spawn_command("quits 255"), 255);
    // The value for a death by signal is left open; it just may not look like success.
    EXPECT_NE(os_spawn_command("dies"), 0);
}

TEST_F(Spawn, UnknownProgramsAndBatchFilesGoToTheInterpreter) {
    // Made executable on purpose: the host could run it, so the missing "ran" file shows that the
    // .bat name is what keeps it from starting.
    write_program("run.bat", "echo should not run > ran");
    for (const char *line : {"no-such-program x", "run.bat"}) {
        int16_t r = 0;
        std::string err = stderr_of([&] { r = os_spawn_command(line); });
        EXPECT_EQ(err, "Bad command or file name\n") << line;
        EXPECT_NE(r, 0) << line;
    }
    EXPECT_FALSE(exists("ran"));
    plat_errno = 0;
    // The lower call refuses batch files too, with the same error as for a program that is not
    // found.
    EXPECT_EQ(plat_spawnvp(0, "run.bat", nullptr), -1);
    EXPECT_EQ(plat_errno, 2);
}

TEST_F(Spawn, ComspecNamingAProgramGetsSlashCAndTheLine) {
    // Stands in for an interpreter: it records its arguments and carries nothing out.
    write_program("shell", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > shell.out");
    std::string shell = dir + "/shell";
    // Set the way a script sets $ENV{COMSPEC}: `system` sees it at once ...
    env_set("COMSPEC", shell.c_str());
    EXPECT_EQ(os_spawn_command("args a > b"), 0);
    // The whole line arrives as one argument after /c, with the > still in it, so redirection is
    // left to the named program and no file b appears.
    EXPECT_EQ(read_file("shell.out"), "[/c][args a > b]");
    EXPECT_FALSE(exists("b"));
    // ... but the kit's system call reads the block the program was given,
    // where COMSPEC is unset: the built-in stand-in runs the line.
    EXPECT_EQ(plat_system("args a > b"), 0);
    EXPECT_EQ(read_file("b"), "[a]\n");
    // Now COMSPEC is in the given block, so plat_system finds it as well.
    set_env("COMSPEC", shell.c_str());
    EXPECT_EQ(plat_system("x|y"), 0);
    EXPECT_EQ(read_file("shell.out"), "[/c][x|y]");
}

TEST_F(Spawn, ListFormTakesItemsAsArguments) {
    // Without a separate program, item 0 is both the program and its argument zero. The null item
    // becomes an empty argument and keeps its place, which gives [a b][][$x;y].
    STR *items[] = {text("args"), text("a b"), nullptr, text("$x;y")};
    STR *prog = text("args");
    // With a separate program, item 0 serves as argument zero alone, which the script does not
    // print, so the output is [1].
    STR *items2[] = {text("ignored-name"), text("1")};
    STR *empty_prog = text("");
    int16_t r1 = -1, r2 = -1, r3 = -1;
    std::string out = stdout_of([&] {
        r1 = os_spawn_items(nullptr, items, 4);
        r2 = os_spawn_items(prog, items2, 2);
        // An empty program name counts as none, so items[0] is run.
        r3 = os_spawn_items(empty_prog, items, 2);
    });
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(r3, 0);
    EXPECT_EQ(out, "[a b][][$x;y]\n[1]\n[a b]\n");
    STR *missing[] = {text("no-such-program")};
    plat_errno = 0;
    // No interpreter is tried here: the failure comes back as -1 with the error number set.
    EXPECT_EQ(os_spawn_items(nullptr, missing, 1), -1);
    EXPECT_EQ(plat_errno, 2);
    for (STR *s : {items[0], items[1], items[3], prog, items2[0], items2[1], empty_prog, missing[0]}) delete s;
}

TEST_F(Spawn, ListFormReadsTheListOperandOffTheResultStack) {
    STR *vec[6] = {text("before"), text("word"), text("args"), text("p"), text("q"), text("after")};
    ARRAY a{};
    a.items = a.base = vec;
    // max and fill hold the highest index, not a count, so six items give 5.
    a.max = 5;
    a.fill = 5;
    ARRAY *saved_stack = stack;
    stack = &a;
    // The items after index 1 up to index 4 are args, p and q, so the output is [p][q]; "before",
    // "word" and "after" lie outside the list and must not appear.
    int16_t arglast[8] = {0, 1, 4};  // operand 1 at 1, the list at 2..4
    // The list would start at 2 and end at 1, so it holds nothing: the result is 0 and no output
    // is added.
    int16_t empty[8] = {0, 1, 1};
    int16_t r = -1, r0 = -1;
    std::string out = stdout_of([&] {
        r = os_spawn_list(nullptr, arglast);
        r0 = os_spawn_list(nullptr, empty);
    });
    // Put back before the checks, because a is a local and the global must not go on pointing at
    // it.
    stack = saved_stack;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(r0, 0);
    EXPECT_EQ(out, "[p][q]\n");
    for (STR *s : vec) delete s;
}

TEST_F(Spawn, SearchTakesTheCurrentDirectoryFirstThenPathAtSemicolons) {
    mkdir("other", 0755);
    write_program("other/which", "echo other > which.out");
    write_program("bin/which", "echo bin > which.out");
    // "other" is not on PATH yet, so the copy in bin runs.
    EXPECT_EQ(os_spawn_command("which"), 0);
    EXPECT_EQ(read_file("which.out"), "bin\n");
    // A PATH holding ';' is split there only.
    std::string semi = dir + "/other;" + dir + "/bin";
    // The system directories can be left out, as the scripts name /bin/sh by its full path and use
    // just the shell's own echo.
    set_env("PATH", semi.c_str());
    EXPECT_EQ(os_spawn_command("which"), 0);
    EXPECT_EQ(read_file("which.out"), "other\n");
    // A third copy in the current directory, which PATH does not list, must win over both.
    write_program("which", "echo here > which.out");
    EXPECT_EQ(os_spawn_command("which"), 0);
    EXPECT_EQ(read_file("which.out"), "here\n");
}

TEST_F(Spawn, ChangesToTheEnvironmentDoNotReachChildren) {
    // The ${...-unset} form prints "unset" when the variable is missing, which tells that apart
    // from an empty value.
    write_program("bin/showenv", "echo \"${VOSK_PROBE-unset}\" > env.out");
    env_set("VOSK_PROBE", "changed");
    EXPECT_EQ(os_spawn_command("showenv"), 0);
    EXPECT_EQ(read_file("env.out"), "unset\n");
    std::string bad = dir + "/nothing";
    env_set("PATH", bad.c_str());  // the search keeps the block's PATH
    EXPECT_EQ(os_spawn_command("showenv"), 0);
    EXPECT_EQ(read_file("env.out"), "unset\n");
}

TEST_F(Spawn, OnlyModeZero) {
    char *argv[] = {const_cast<char *>("args"), nullptr};
    plat_errno = 0;
    // The program exists, so the refusal with error 19 comes from the mode, not from the search.
    EXPECT_EQ(plat_spawnvp(1, "args", argv), -1);
    EXPECT_EQ(plat_errno, 19);
    plat_errno = 0;
    EXPECT_EQ(plat_spawnl(2, "/bin/true", "true", nullptr), -1);
    EXPECT_EQ(plat_errno, 19);
}

// The command-interpreter stand-in, reached through "\command.com".
TEST_F(Spawn, InterpreterStagesAndRedirections) {
    write_file("in.txt", "hello\nworld\n");
    write_program("bin/upper", "tr a-z A-Z");
    // Some versions of wc pad the number with blanks; tr drops them so the text can be compared
    // exactly.
    write_program("bin/count", "wc -l | tr -d ' '");
    // Rows run in order, and the second app.txt row needs the line the first one left. Quotes
    // group and vanish here, even inside a word: c"d e"f gives cd ef. Dollar and percent signs, *,
    // ; and && reach the program unchanged. When a stage sends its output to a file, the next
    // stage reads nothing, hence the count 0.
    struct { const char *line; const char *file; const char *want; } cases[] = {
        {"upper <in.txt >up.txt", "up.txt", "HELLO\nWORLD\n"},
        {"upper < in.txt | count > n.txt", "n.txt", "2\n"},
        {"args one >> app.txt", "app.txt", "[one]\n"},
        {"args two>>app.txt", "app.txt", "[one]\n[two]\n"},
        {"args \"a b\" \"\" c\"d e\"f > q.txt", "q.txt", "[a b][][cd ef]\n"},
        {"args \"x|y\" \"<z>\" > lit.txt", "lit.txt", "[x|y][<z>]\n"},
        {"args $HOME %PATH% *.txt a;b && c > raw.txt", "raw.txt", "[$HOME][%PATH%][*.txt][a;b][&&][c]\n"},
        {"args pp1.$$$ > pp.txt", "pp.txt", "[pp1.$$$]\n"},
        {"args a | upper | upper > three.txt", "three.txt", "[A]\n"},
        {"args first > mid.txt | count > after.txt", "after.txt", "0\n"},
        {">made.txt", "made.txt", ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(plat_spawnl(0, "\\command.com", "\\command.com", "/c", c.line, nullptr), 0) << c.line;
        EXPECT_EQ(read_file(c.file), c.want) << c.line;
    }
    EXPECT_EQ(read_file("mid.txt"), "[first]\n");
    EXPECT_TRUE(names_with_prefix(dir, "pp").size() == 1);  // only pp.txt: stage files are gone
}

TEST_F(Spawn, InterpreterErrors) {
    // The message has to be the whole of standard error, so neither the shell nor a later stage
    // may add a line of its own.
    struct { const char *line; const char *err; } cases[] = {
        {"nothing-here arg > x.txt", "Bad command or file name\n"},
        {"args a | nothing-here", "Bad command or file name\n"},
        {"args <", "Syntax error\n"},
        {"args > | x", "Syntax error\n"},
        {"args | | args", "Syntax error\n"},
        {"args < missing.txt", "File not found\n"},
        {"args > no/such/dir/f", "File creation error\n"},
    };
    for (auto &c : cases) {
        int r = 0;
        std::string err = stderr_of([&] { r = plat_system(c.line); });
        EXPECT_EQ(err, c.err) << c.line;
        EXPECT_NE(r, 0) << c.line;
    }
    // Files passed between stages must be gone after a failed pipeline as well.
    EXPECT_TRUE(names_with_prefix(dir, "pp").empty());
}

TEST_F(Spawn, GlobPatternsAreWordsAndRunNothing) {
    write_file("a b.txt", "");
    write_file("c.TXT", "");
    // Left out of *.txt, as a leading point has to be written in the pattern; .h* does find it.
    write_file(".hidden.txt", "");
    write_file("d.c", "");
    // Names end in NUL, so blanks in them do no harm. Letter case is ignored, so *.txt finds
    // c.TXT, and a pattern without a match is passed on as written. The characters | ; < and &
    // inside the patterns are plain text here.
    struct { const char *patterns; std::string want; } cases[] = {
        {"*.txt", bytes("a b.txt\0c.TXT\0")},
        {"*.c nomatch*.q plain", bytes("d.c\0nomatch*.q\0plain\0")},
        {"x|touch pwned", bytes("x|touch\0pwned\0")},
        {"*;touch pwned2", bytes("*;touch\0pwned2\0")},
        {"<in >out2 &&", bytes("<in\0>out2\0&&\0")},
        {"\"a b*\"", bytes("a b.txt\0")},
        {".h*", bytes(".hidden.txt\0")},
    };
    for (auto &c : cases) {
        // The last > is still a redirection although no blank stands before it, so plain>names.out
        // gives the word plain and the file names.out.
        std::string line = std::string("voskglob ") + c.patterns + ">names.out";
        EXPECT_EQ(plat_system(line.c_str()), 0) << c.patterns;
        EXPECT_EQ(read_file("names.out"), c.want) << c.patterns;
    }
    // These files would exist if part of a pattern had been run as a command or taken as a
    // redirection.
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(exists("pwned2"));
    EXPECT_FALSE(exists("out2"));
}

}  // namespace
