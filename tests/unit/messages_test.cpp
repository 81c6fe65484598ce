/*
 * Checks how message text is built and where it goes: the position suffix, warnings on stderr,
 * fatal errors that unwind to an eval, and the exit status of those that end the process. The
 * position comes from globals rather than arguments, so a test sets them first and then calls
 * msg_format through format(), or err_warn and err_fatal directly. The fixture resets these
 * globals around each test and frees the temporaries made in it. Fatal errors outside an eval run
 * in a death-test child, whose changes to globals the parent does not see.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include "values/messages.h"
#include "values/str.h"
#include "platform/platform.h"

namespace {

// Copies msg_length bytes at once, so the result does not depend on a terminator or on what a
// later call does with the buffer.
std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *text = msg_format(fmt, ap);
    va_end(ap);
    return std::string(text, msg_length);
}

// A line of 0 drops the "at file line n" part and a lines of 0 drops the handle part; an empty
// handle still prints, as <>.
struct Position {
    const char *file;
    uint32_t line;
    const char *handle;
    int32_t lines;
};

void set_position(const Position &p) {
    msg_cur_file = p.file;
    msg_cur_line = p.line;
    msg_last_read_name = p.handle;
    msg_last_read_lines = p.lines;
}

class Messages : public testing::Test {
protected:
    void SetUp() override {
        set_position({"", 0, nullptr, 0});
        in_eval_depth = 0;
        statusvalue = 0;
        plat_errno = 0;
        e_tmpfile_name = nullptr;
        floor = tmps_top;
    }
    void TearDown() override {
        tmps_free_above(floor);
        // LongTextsAreKeptWhole sets the file from a local string that is gone by now, so the
        // position must not outlive the test.
        set_position({"", 0, nullptr, 0});
        in_eval_depth = 0;
    }
    int16_t floor = -1;
};

TEST_F(Messages, PositionSuffixInBothForms) {
    // A text that already ends in a newline gets no suffix at all, whatever the position;
    // otherwise the parts that apply are added, then a period and a newline.
    struct { Position at; const char *text; const char *out; } cases[] = {
        {{"t.vk", 7, nullptr, 0}, "Died", "Died at t.vk line 7.\n"},
        {{"t.vk", 7, "STDIN", 2}, "Died", "Died at t.vk line 7, <STDIN> line 2.\n"},
        {{"t.vk", 0, "STDIN", 2}, "Died", "Died, <STDIN> line 2.\n"},
        {{"t.vk", 3, "", 5}, "oops", "oops at t.vk line 3, <> line 5.\n"},
        {{"t.vk", 3, "FH", 0}, "oops", "oops at t.vk line 3.\n"},
        {{"t.vk", 3, "FH", 4}, "done\n", "done\n"},
        {{"t.vk", 65535, nullptr, 0}, "", " at t.vk line 65535.\n"},
        {{"", 0, nullptr, 0}, "bare", "bare.\n"},
    };
    for (auto &c : cases) {
        set_position(c.at);
        EXPECT_EQ(format("%s", c.text), c.out) << "temporary form: " << c.text;
        // The empty second argument leaves the text the same but the format is no longer a plain
        // "%s", so the other way of building the message is checked against the same result.
        EXPECT_EQ(format("%s%s", c.text, ""), c.out) << "buffer form: " << c.text;
    }
}

TEST_F(Messages, LongTextsAreKeptWhole) {
    set_position({"s.vk", 12, nullptr, 0});
    std::string die_text(3000, 'd');
    EXPECT_EQ(format("%s", die_text.c_str()), die_text + " at s.vk line 12.\n");
    std::string name(3000, 'n');
    EXPECT_EQ(format("Can't open %s: %s", name.c_str(), "gone"),
              "Can't open " + name + ": gone at s.vk line 12.\n");
    std::string file(2000, 'f');
    set_position({file.c_str(), 1, "H", 1});
    EXPECT_EQ(format("x=%d", 3), "x=3 at " + file + " line 1, <H> line 1.\n");
}

TEST_F(Messages, PercentSFormLivesOnTheTemporariesStack) {
    format("%s", "first");
    ASSERT_EQ(tmps_top, floor + 1);
    STR *m = tmps_list[tmps_top];
    EXPECT_EQ(std::string(m->buf, m->length), "first.\n");
    format("plain %d", 1);
    EXPECT_EQ(tmps_top, floor + 1) << "only the %s form makes a temporary";
}

TEST_F(Messages, WarningPrintsAndReturns) {
    set_position({"w.vk", 4, nullptr, 0});
    testing::internal::CaptureStderr();
    err_warn("Use of uninitialized variable");
    err_warn("%s", "as is\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Use of uninitialized variable at w.vk line 4.\nas is\n");
}

TEST_F(Messages, FatalInsideEvalSetsErrorAndUnwinds) {
    set_position({"e.vk", 9, nullptr, 0});
    // A depth above 0 makes err_fatal throw EVAL_UNWIND; at 0 it would end the test process.
    in_eval_depth = 2;
    testing::internal::CaptureStderr();
    bool caught = false;
    try {
        err_fatal("%s", "inner");
    } catch (const EVAL_UNWIND &) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing is printed inside an eval";
    STR *at = msg_eval_error_target();
    EXPECT_EQ(std::string(at->buf, at->length), "inner at e.vk line 9.\n");
}

// The expected status is plat_error if it is not 0, else the high byte of child_status, else 255.
// So 0x0305 gives 3, while 0x000F has a high byte of 0 and falls through to 255.
struct ExitCase {
    const char *name;
    int plat_error;
    uint16_t child_status;
    int expected;
};

class FatalExitDeathTest : public Messages, public testing::WithParamInterface<ExitCase> {};

TEST_P(FatalExitDeathTest, StatusFollowsErrorNumberThenChildThen255) {
    const ExitCase &c = GetParam();
    EXPECT_EXIT({
        plat_errno = c.plat_error;
        statusvalue = c.child_status;
        errno = ENOTTY;  // what a write to /dev/null leaves: never the status
        msg_cur_file = "d.vk";
        msg_cur_line = 5;
        err_fatal("%s", "Died");
    }, testing::ExitedWithCode(c.expected), "^Died at d\\.vk line 5\\.\n$");
}

INSTANTIATE_TEST_SUITE_P(Rule, FatalExitDeathTest, testing::Values(
    ExitCase{"errno", 2, 0, 2},
    ExitCase{"errno_over_child", 6, 256, 6},
    ExitCase{"child", 0, 256, 1},
    ExitCase{"child_low_byte_ignored", 0, 0x0305, 3},
    ExitCase{"signal_only_child", 0, 0x000F, 255},
    ExitCase{"nothing", 0, 0, 255}),
    [](const testing::TestParamInfo<ExitCase> &i) { return std::string(i.param.name); });

TEST_F(Messages, FatalRemovesTheDashETemporaryFile) {
    char name[] = "/tmp/vkmsgXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    // The child removes the file on disk, so the parent can check for it afterwards although it
    // never set e_tmpfile_name itself.
    EXPECT_EXIT({
        e_tmpfile_name = name;
        err_fatal("Can't find label \"%s\"--aborting", "L");
    }, testing::ExitedWithCode(255), "^Can't find label \"L\"--aborting\\.\n$");
    EXPECT_NE(access(name, F_OK), 0) << "the -e file was left behind";
    // Cleans up if the check above failed; otherwise the name is already gone and the call does
    // nothing.
    unlink(name);
}

}  // namespace
