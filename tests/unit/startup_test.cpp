// Start-up: the switch letters shared with the "#!" line, @INC pieces, and
// the -e temporary file, whose made-up name a case file cannot spell.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "compiler/lex/toke.h"
#include "driver/startup.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

std::string text_of(const char *p, uint16_t n) { return p ? std::string(p, n) : std::string("(none)"); }

TEST(Switches, RecordSeparatorAndLineEnding) {
    // One command line's worth, in order: each letter sees what the ones
    // before it left.
    struct {
        const char *word;   // the cluster, from the switch letter
        const char *rest;   // what is left to handle
        int16_t rs_length;  // -0 settings afterwards
        int16_t rs_char;
        std::string ors;    // -l output separator, when the letter is l
    } cases[] = {
        {"0", "", 1, 0, ""},               // a NUL separator
        {"0777", "", 0, 0x1FF, ""},        // no separator: whole-file reading
        {"l", "", 0, 0x1FF, ""},           // -l copies -0's empty text
        {"00", "", 2, '\n', ""},           // paragraph mode
        {"l", "", 2, '\n', "\n\n"},
        {"012w", "w", 2, '\n', ""},         // one character; the length stays
        {"l015c", "c", 2, '\n', "\r"},      // three octal digits
        {"l01011", "1", 2, '\n', "A"},      // four when the first is 0
    };
    sym_make_main_package();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        std::string word = c.word;
        char *rest = switch_parse_one(word.data());
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(std::string(rest), c.rest);
        EXPECT_EQ(drv_rs_length, c.rs_length);
        EXPECT_EQ(drv_rs_char, c.rs_char);
        if (c.word[0] == 'l') {
            EXPECT_EQ(text_of(mg_ors, mg_ors_length), c.ors);
            EXPECT_TRUE(lex_opt_l);
        }
    }
    EXPECT_EQ(drv_rs_text[0], '\n');
}

TEST(Switches, ClusterEndsAndWordEnders) {
    sym_make_main_package();
    std::string hash_line = "w -p\n";
    char *rest = switch_parse_one(hash_line.data());
    EXPECT_TRUE(lex_opt_w);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(switch_parse_one(rest), nullptr);  // the blank ends the cluster
    EXPECT_FALSE(lex_opt_p);

    std::string inplace = "iorig x";
    EXPECT_EQ(switch_parse_one(inplace.data()), nullptr);
    EXPECT_STREQ(mg_inplace, "orig");
    std::string bare_i = "i";
    switch_parse_one(bare_i.data());
    EXPECT_STREQ(mg_inplace, "");

    // On a "#!" line -I takes the rest of the line as its directory.
    std::string include = "I/opt/lib dir\n";
    EXPECT_EQ(switch_parse_one(include.data()), nullptr);
    ARRAY *inc = stab_array(sym_lookup("INC", 0));
    ASSERT_NE(inc, nullptr);
    EXPECT_STREQ(str_text(ary_get(inc, inc->fill, 0)), "/opt/lib dir");
}

TEST(SwitchesDeathTest, LettersTheHashLineMayNotCarry) {
    sym_make_main_package();
    plat_errno = 0;
    std::string e = "e print";
    EXPECT_EXIT(switch_parse_one(e.data()), testing::ExitedWithCode(255), "^Switch meaningless after -x: -e print\\.\n$");
    std::string i = "I \n";
    EXPECT_EXIT(switch_parse_one(i.data()), testing::ExitedWithCode(255), "^No space allowed after -I\\.\n$");
}

TEST(Inc, PathListSkipsEmptyPieces) {
    sym_make_main_package();
    ARRAY *inc = stab_array(sym_ensure_array(sym_lookup("INC", 3)));
    ary_empty(inc);
    inc_push_path_list(";a;;b c;;");
    inc_push_path_list(nullptr);
    ASSERT_EQ(inc->fill, 1);
    EXPECT_STREQ(str_text(ary_get(inc, 0, 0)), "a");
    EXPECT_STREQ(str_text(ary_get(inc, 1, 0)), "b c");
}

// ---- The programs, run in a scratch directory ----------------------------

struct RUN {
    std::string out, err;
    int status = -1;
    std::vector<std::string> left;  // what the directory holds afterwards
};

std::string slurp(const std::string &path) {
    std::string s;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

class Programs : public testing::TestWithParam<const char *> {
protected:
    std::string dir, outdir;
    void SetUp() override {
        char work[] = "/tmp/vkstartXXXXXX";
        char cap[] = "/tmp/vkcapXXXXXX";
        ASSERT_NE(mkdtemp(work), nullptr);
        ASSERT_NE(mkdtemp(cap), nullptr);
        dir = work;
        outdir = cap;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "' '" + outdir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // stdin_tty: standard input is a terminal rather than /dev/null.
    void write_file(const std::string &name, const std::string &text) {
        std::string path = dir + "/" + name;
        if (size_t slash = name.rfind('/'); slash != std::string::npos) mkdir((dir + "/" + name.substr(0, slash)).c_str(), 0755);
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    RUN run(std::vector<std::string> args, bool stdin_tty = false, const std::string &path_first = "") {
        const char *build = getenv("VOSK_BUILD");
        std::string exe = std::string(build ? build : ".") + "/" + GetParam();
        args.insert(args.begin(), exe);
        std::string out = outdir + "/out", err = outdir + "/err";
        int master = -1, slave = -1;
        if (stdin_tty && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no terminal to test with";
            return {};
        }
        // End of input typed ahead, so a program that read the terminal
        // as its script would end rather than wait.
        if (stdin_tty) EXPECT_EQ(write(master, "\004", 1), 1);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int in = stdin_tty ? slave : open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            if (chdir(dir.c_str()) != 0) _exit(120);
            if (!path_first.empty()) {
                std::string path = path_first + ":" + getenv("PATH");
                setenv("PATH", path.c_str(), 1);
                unsetenv("COMSPEC");
            }
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(121);
        }
        RUN r;
        int st = 0;
        waitpid(pid, &st, 0);
        if (stdin_tty) {
            close(master);
            close(slave);
        }
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = slurp(out);
        r.err = slurp(err);
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *ent = readdir(d))
                if (std::string(ent->d_name) != "." && std::string(ent->d_name) != "..") r.left.push_back(ent->d_name);
            closedir(d);
        }
        return r;
    }
};

const std::string kTempName = "vk[a-z]{2}\\.[a-z]{3}";

TEST_P(Programs, DashELinesMakeTheScriptAndTheFileGoes) {
    // Every word after the -e lines is an argument, never the script.
    RUN r = run({"-c", "-e", "$a = 1;", "-e", "$b = 2;", "notascript", "-x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(kTempName + " syntax OK\n"))) << r.err;
    EXPECT_TRUE(r.left.empty()) << r.left[0];
}

TEST_P(Programs, CompileErrorNamesTheTempFileOnItsLineAndRemovesIt) {
    RUN r = run({"-e", "print 1;", "-e", "$a = ;"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("parse error in file " + kTempName + " at line 2, next 2 tokens \"= ;\"\n" +
                          "Execution of " + kTempName + " aborted due to compilation errors\\.\n")))
        << r.err;
    EXPECT_TRUE(r.left.empty()) << r.left[0];
}

TEST_P(Programs, DashEAsTheLastWordWritesAnEmptyLine) {
    RUN r = run({"-ce"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(kTempName + " syntax OK\n"))) << r.err;
    EXPECT_TRUE(r.left.empty());
}

TEST_P(Programs, FatalSwitchErrorAfterDashERemovesTheFile) {
    RUN r = run({"-e", "1;", "-q"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Unrecognized switch: -q.\n");
    EXPECT_TRUE(r.left.empty()) << r.left[0];
}

TEST_P(Programs, VersionAfterDashERemovesTheFile) {
    RUN r = run({"-e", "1;", "-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\nThis is vosk, version 4.0\n", 0), 0u) << r.out;
    EXPECT_TRUE(r.left.empty()) << r.left[0];
}

// -P: sed keeps the preprocessor's lines and blanks the other "#" lines,
// and its output goes through the preprocessor "cl" (a stand-in here that
// shows its arguments and replaces a macro) into the compiler.
TEST_P(Programs, PreprocessorPipeline) {
    write_file("bin/cl", "#!/bin/sh\necho \"print \\\"[$*]\\\\n\\\";\"\nsed s/FOO/42/\n");
    ASSERT_EQ(chmod((dir + "/bin/cl").c_str(), 0755), 0);
    write_file("p.vk", "junk\n#!/usr/bin/vosk\n# a comment\n#define FOO 42\nprint FOO, \"\\n\";\n");
    RUN r = run({"-P", "-x", "-Iinc", "p.vk"}, false, dir + "/bin");
    if (std::string(GetParam()) == "vosk") {  // no read pipe opens there
        EXPECT_EQ(r.status, 14);
        EXPECT_EQ(r.err, "Can't open vosk script \"p.vk\": \n\n");  // 14 reads "\n"
        return;
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[-C -Iinc -I/usr/local/lib/vosk]\n42\n");
}

TEST_P(Programs, NoScriptAndATerminalShowTheVersionText) {
    RUN r = run({}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\nThis is vosk, version 4.0\n\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(std::string("\nUsage: ") + GetParam() + " [-acdnpsSvw]"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, Programs, testing::Values("voskdos", "vosk"));

}  // namespace
