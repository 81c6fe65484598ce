/*
 * Drives the pipe calls, which stand on temporary files instead of real pipes, and the calls that
 * make and remove such files. A read pipe runs its command while being opened and hands back the
 * finished output; a write pipe collects text and runs its command when closed. Open pipes are
 * linked on the global pipe_list, so tests look there and at the "pp" files in TMP to see what is
 * left. The commands are small shell scripts written into the scratch directory and found through
 * PATH.
 */
#include "dos/dos.h"
#include "platform/platform.h"
#include "platform/dos/spawno.h"
#include "values/util.h"
#include "dos_fixture.h"
#include <regex>
#include <sys/wait.h>

namespace {

// The base class must be set up first, because the relative names here need the scratch directory
// to be current, and torn down last.
class Pipes : public ScratchDir {
protected:
    // Kept for TearDown, and for the glob test, which builds a second PATH around it.
    std::string old_path;
    void SetUp() override {
        ScratchDir::SetUp();
        old_path = std::getenv("PATH");
        mkdir("bin", 0755);
        // The scratch bin comes first so that its scripts win over system programs of the same
        // name; the old PATH stays behind it because the scripts themselves call cat.
        std::string path = dir + "/bin:" + old_path;
        set_env("PATH", path.c_str());
        set_env("COMSPEC", nullptr);
        write_program("bin/lines", "printf 'one\\ntwo\\n'");
        // Writes output before failing, so a failed read pipe has something to throw away.
        write_program("bin/fails", "echo partial; exit 1");
        write_program("bin/keep", "cat > \"$1\"");
    }
    void TearDown() override {
        // Must come before PATH and the directory are taken away: closing a pending write pipe
        // still runs its command.
        pipe_close_all();
        set_env("PATH", old_path.c_str());
        ScratchDir::TearDown();
    }
    // Looks in dir alone, so a test that moves TMP has to search the new place itself.
    std::vector<std::string> temp_files() { return names_with_prefix(dir, "pp"); }

    // Reads through an int so that a 0xFF byte is not taken for EOF, and keeps NUL bytes, which
    // the glob test relies on. The stream stays open for pipe_close.
    static std::string slurp(FILE *f) {
        std::string s;
        int c;
        while ((c = fgetc(f)) != EOF) s += char(c);
        return s;
    }
};

TEST_F(Pipes, ReadPipeHoldsTheFinishedOutput) {
    FILE *f = pipe_open("lines", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(temp_files().size(), 1u);  // the file exists while the pipe is open
    EXPECT_EQ(slurp(f), "one\ntwo\n");
    EXPECT_EQ(pipe_close(f), 0);
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(Pipes, FailedReadPipeLeavesNothing) {
    // Three different failures: a command that ends with status 1 after printing, a program that
    // is not found, and a mode letter other than r or w.
    EXPECT_EQ(pipe_open("fails", "r"), nullptr);
    EXPECT_EQ(pipe_open("no-such-program", "r"), nullptr);
    EXPECT_EQ(pipe_open("lines", "x"), nullptr);
    EXPECT_TRUE(temp_files().empty());
    EXPECT_EQ(pipe_list, nullptr);
}

TEST_F(Pipes, WritePipeRunsItsCommandAtClose) {
    FILE *f = pipe_open("keep got.txt", "w");
    ASSERT_NE(f, nullptr);
    fputs("first\nsecond\n", f);
    // The shell creates got.txt as soon as keep starts, so its absence shows that the command has
    // not begun.
    EXPECT_FALSE(exists("got.txt"));
    EXPECT_EQ(pipe_close(f), 0);
    EXPECT_EQ(read_file("got.txt"), "first\nsecond\n");
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(Pipes, WritePipeWhoseCommandFails) {
    FILE *f = pipe_open("fails", "w");
    ASSERT_NE(f, nullptr);
    fputs("data\n", f);
    // Opening could not notice the failure, as the command had not run yet. The result is -1, not
    // the command's exit status 1.
    EXPECT_EQ(pipe_close(f), -1);
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(Pipes, CloseFindsOnlyItsOwnPipe) {
    FILE *a = pipe_open("keep a.txt", "w");
    FILE *b = pipe_open("lines", "r");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(pipe_list->temp_name, pipe_list->next->temp_name);
    // One file collects what is written to a, the other holds the finished output of b.
    EXPECT_EQ(temp_files().size(), 2u);
    FILE *plain = fopen("plain.txt", "w");
    EXPECT_EQ(pipe_close(plain), -1);  // no emulated pipe: nothing changes
    // The stream must still accept text after the refused close; pipe_close may not close what it
    // does not own.
    EXPECT_EQ(fputs("still open\n", plain) >= 0, true);
    fclose(plain);
    EXPECT_EQ(pipe_close(b), 0);
    ASSERT_NE(pipe_list, nullptr);
    // With b unlinked, a is the one entry left, its fields intact; mode 1 marks a pipe opened with
    // "w".
    EXPECT_EQ(pipe_list->stream, a);
    EXPECT_EQ(pipe_list->next, nullptr);
    EXPECT_EQ(pipe_list->mode, 1);
    EXPECT_STREQ(pipe_list->command, "keep a.txt");
    fputs("late\n", a);
    pipe_close_all();  // the exit handler feeds pending write pipes
    EXPECT_EQ(pipe_list, nullptr);
    EXPECT_EQ(read_file("a.txt"), "late\n");
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(Pipes, TemporaryDirectoryWithABlankInItsName) {
    mkdir("t m p", 0755);
    // A temporary name under this directory would fall into three words if it were split at
    // blanks, so both directions are tried.
    std::string tmp = dir + "/t m p";
    set_env("TMP", tmp.c_str());
    FILE *r = pipe_open("lines", "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(slurp(r), "one\ntwo\n");
    EXPECT_EQ(pipe_close(r), 0);
    FILE *w = pipe_open("keep got.txt", "w");
    ASSERT_NE(w, nullptr);
    fputs("x\n", w);
    EXPECT_EQ(pipe_close(w), 0);
    EXPECT_EQ(read_file("got.txt"), "x\n");
    EXPECT_TRUE(names_with_prefix(tmp, "pp").empty());
}

TEST_F(Pipes, GlobThroughAReadPipe) {
    // The build directory must be given in the environment, since voskglob is looked up there.
    const char *build = std::getenv("VOSK_BUILD");
    ASSERT_NE(build, nullptr);
    std::string path = dir + "/bin:" + build + ":" + old_path;
    set_env("PATH", path.c_str());
    write_file("x 1.c", "");
    write_file("y.c", "");
    FILE *f = pipe_open("voskglob *.c", "r");
    ASSERT_NE(f, nullptr);
    // Names end in NUL, so the blank in "x 1.c" is part of the name. The length is spelled out, 5
    // + 1 + 3 + 1 = 10, because a plain literal would stop at the first NUL.
    EXPECT_EQ(slurp(f), std::string("x 1.c\0y.c\0", 10));
    EXPECT_EQ(pipe_close(f), 0);
}

TEST_F(Pipes, TempnamNamesAndPlaces) {
    // At most two letters and six digits, then a point and three characters, which fits the DOS
    // 8.3 form.
    std::regex shape(R"(pp[0-9]{1,6}\.\$\$\$)");
    char *a = plat_tempnam(nullptr, "pp");
    char *b = plat_tempnam(nullptr, "pp");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(a, b);
    std::string sa = a;
    ASSERT_EQ(sa.rfind(dir + "/", 0), 0u) << sa;  // in TMP
    EXPECT_TRUE(std::regex_match(sa.substr(dir.size() + 1), shape)) << sa;
    struct stat sb;
    ASSERT_EQ(stat(a, &sb), 0);  // reserved: the file is there, private
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    set_env("TMP", nullptr);
    char *c = plat_tempnam(nullptr, "pp");
    ASSERT_NE(c, nullptr);
    // The whole string has to match, so a directory in front of the name would fail here.
    EXPECT_TRUE(std::regex_match(c, shape)) << c;  // the current directory
    EXPECT_TRUE(exists(c));
    // The caller owns both the reserved file and the allocated name, and needs the name for unlink
    // before freeing it.
    for (char *p : {a, b, c}) {
        unlink(p);
        free(p);
    }
}

TEST_F(Pipes, MktempMakesTwoLettersAPointAndThree) {
    // Writable arrays, not literals, because the template is rewritten in place and the same
    // pointer comes back. Six X's become two letters, a point and three letters, so the length
    // stays the same.
    char t1[] = "vkXXXXXX";
    char t2[] = "vkXXXXXX";
    ASSERT_EQ(plat_mktemp(t1), t1);
    ASSERT_EQ(plat_mktemp(t2), t2);
    EXPECT_TRUE(std::regex_match(t1, std::regex("vk[a-z]{2}\\.[a-z]{3}"))) << t1;
    EXPECT_STRNE(t1, t2);
    struct stat sb;
    ASSERT_EQ(stat(t1, &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    char bad[] = "vkXXXX";
    EXPECT_EQ(plat_mktemp(bad), nullptr);
}

TEST_F(Pipes, AnAbnormalEndRemovesWhatIsLeftButOnlyWhatWasMade) {
    set_env("TMP", nullptr);  // names relative to the directory current now
    mkdir("elsewhere", 0755);
    char *left = plat_tempnam(nullptr, "pp");
    char *replaced = plat_tempnam(nullptr, "pp");
    char *done = plat_tempnam(nullptr, "pp");
    ASSERT_TRUE(left && replaced && done);
    unlink(replaced);
    // The name is as before but the file is a new one, so matching by name alone would delete the
    // wrong file.
    write_file(replaced, "another file under the name");
    EXPECT_EQ(plat_temp_remove(done), 0);
    EXPECT_FALSE(exists(done));
    // Built before the chdir below, while the relative names still lead to the files.
    std::string left_path = dir + "/" + left, replaced_path = dir + "/" + replaced;
    ASSERT_EQ(chdir("elsewhere"), 0);
    pid_t child = fork();
    if (child == 0) {  // between fork and exec a child removes nothing
        plat_temp_remove_all();
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status;
    // Waits until the child has made its attempt; otherwise the next check could pass too early.
    waitpid(child, &status, 0);
    EXPECT_TRUE(exists(left_path));
    plat_temp_remove_all();
    EXPECT_FALSE(exists(left_path)) << "removed after a chdir";
    EXPECT_TRUE(exists(replaced_path)) << "not the file that was made";
    // Removing a file does not free its name, not even for done.
    for (char *p : {left, replaced, done}) free(p);
}

}  // namespace
