/*
 * Checks the DOS-style calls for directories, drives, ids, device control and sleeping by their
 * results and by the DOS error number left in plat_errno. The larger tests are tables: plat_errno
 * is cleared, one row's call is made, and then both values are compared. Files and directories are
 * made with plain host calls, so the expected state does not depend on the code being tested.
 */
#include "dos/dos.h"
#include "platform/platform.h"
#include "values/magic.h"
#include "values/signal.h"
#include "dos_fixture.h"
#include <ctime>
#include <fcntl.h>

namespace {

using Services = ScratchDir;

// Gives an empty string if getcwd fails.
std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST_F(Services, ChdirWithAndWithoutDrive) {
    mkdir("sub", 0755);
    mkdir("sub/deeper", 0755);
    // Taken from getcwd and not from dir, since getcwd resolves symbolic links and the later
    // comparisons use its answer.
    std::string base = cwd();
    // then_in is what should follow base afterwards; it is empty for the failing rows and for a
    // drive alone, which leave the directory as it was.
    struct { const char *path; int result; int err; const char *then_in; } cases[] = {
        {"C:", 0, 0, ""},                  // drive only: no chdir at all
        {"c:", 0, 0, ""},
        {"c:sub", 0, 0, "/sub"},           // prefix dropped, rest relative
        {"C:sub/deeper", 0, 0, "/sub/deeper"},
        {"sub", 0, 0, "/sub"},
        {"D:", -1, 15, ""},                // no such drive: nothing changes
        {"a:sub", -1, 15, ""},
        {"nowhere", -1, 2, ""},
        {"C:nowhere", -1, 2, ""},
    };
    for (auto &c : cases) {
        // Back to the start for each row, or "sub" would be looked for inside the "sub" entered by
        // an earlier row.
        ASSERT_EQ(chdir(base.c_str()), 0);
        plat_errno = 0;
        EXPECT_EQ(os_chdir(c.path), c.result) << c.path;
        EXPECT_EQ(plat_errno, c.err) << c.path;
        EXPECT_EQ(cwd(), base + c.then_in) << c.path;
    }
    ASSERT_EQ(chdir(base.c_str()), 0);
    // After the drive prefix an absolute host path is also accepted.
    std::string abs = "C:" + base + "/sub";
    EXPECT_EQ(os_chdir(abs.c_str()), 0);
    EXPECT_EQ(cwd(), base + "/sub");
}

TEST(Drive, OnlyCIsThere) {
    // Drives count from 1 for A, so 3 is C and 4 is D.
    EXPECT_EQ(os_select_drive(3), 0);
    EXPECT_EQ(os_select_drive(1), -1);
    EXPECT_EQ(os_select_drive(4), -1);
}

TEST(Ids, AllZeroAndOnlyZeroCanBeSet) {
    EXPECT_EQ(os_get_uid(), 0);
    EXPECT_EQ(os_get_euid(), 0);
    EXPECT_EQ(os_get_gid(), 0);
    EXPECT_EQ(os_get_egid(), 0);
    // A marker value: a call that stored an error, or cleared the old one, would show up at the
    // check below.
    plat_errno = 7;
    EXPECT_EQ(os_set_uid(0), 0);
    EXPECT_EQ(os_set_gid(0), 0);
    EXPECT_EQ(os_set_uid(1000), -1);
    EXPECT_EQ(os_set_gid(-1), -1);
    EXPECT_EQ(plat_errno, 7);  // untouched
    EXPECT_EQ(os_startup_hook(), 0);
}

TEST_F(Services, IoctlResultsAndErrors) {
    // Two unread bytes keep this file short of its end, while "empty" is at its end from the
    // start.
    write_file("data", "xy");
    int file = open("data", O_RDONLY);
    int empty = open("empty", O_RDWR | O_CREAT, 0644);
    int nul = open("/dev/null", O_RDWR);
    ASSERT_GE(file, 0);
    ASSERT_GE(nul, 0);
    char buf[257] = {};
    // For requests 8 and 9 the fd column is a drive number, not a handle: 0 is the default drive,
    // 3 is C, 4 is D. In the results for a file, drive C appears as 2, counted from 0. Request
    // 0x30 answers just as 0 does.
    struct { const char *what; int fd; int16_t request; int32_t number; int16_t result; int err; } cases[] = {
        {"file info: drive C", file, 0, 0, 2, 0},
        {"file info, high request bits go to CX", file, 0x30, 0, 2, 0},
        {"set info of a file: access denied", file, 1, 0, -1, 37},
        {"set info of a device", nul, 1, 0, 0, 0},
        {"set info with a high byte", nul, 1, 0x100, -1, 19},
        {"input ready before the end", file, 6, 0, 0xFF, 0},
        {"input at the end", empty, 6, 0, 0, 0},
        {"output ready", file, 7, 0, 0xFF, 0},
        {"drive C fixed", 3, 8, 0, 1, 0},
        {"default drive fixed", 0, 8, 0, 1, 0},
        {"no drive D", 4, 8, 0, -1, 19},
        {"drive C local", 3, 9, 0, 0, 0},
        {"handle local, drive C", file, 10, 0, 2, 0},
        {"control string read: no", nul, 2, 0, -1, 19},
        {"unserved subfunction", file, 11, 0, -1, 19},
        {"closed handle", 999, 0, 0, -1, 6},
    };
    for (auto &c : cases) {
        plat_errno = 0;
        EXPECT_EQ(os_ioctl(c.fd, c.request, nullptr, c.number), c.result) << c.what;
        EXPECT_EQ(plat_errno, c.err) << c.what;
    }
    int16_t dev = os_ioctl(nul, 0, nullptr, 0);
    // Single bits are tested here, leaving the rest of the information word open.
    EXPECT_EQ(dev & 0x80, 0x80);   // a device
    EXPECT_EQ(dev & 0x04, 0x04);   // the NUL device
    EXPECT_EQ(os_ioctl(nul, 10, nullptr, 0), 0x80);
    EXPECT_EQ(os_ioctl(file, 0, buf, 0), 2);  // a buffer argument is accepted
    close(file);
    close(empty);
    close(nul);
}

TEST(Sleep, ZeroReturnsAtOnceAndNSecondsPassTheClock) {
    // Static so that the lambda can count without a capture; set to zero by hand because a static
    // keeps its value if the test is repeated.
    static int turns;
    turns = 0;
    os_sleep_hook = [] { ++turns; };
    os_sleep(0);
    EXPECT_EQ(turns, 0);
    std::time_t start = std::time(nullptr);
    os_sleep(1);
    // Whole clock seconds are compared: started at 100, the sleep may not return before the clock
    // shows 101.
    EXPECT_GE(std::time(nullptr), start + 1);
    EXPECT_GT(turns, 0);  // the signal dispatcher's hook runs while sleeping
    // Each turn gives the processor away (the DOS idle calls take 10 ms
    // here), so a second or two of sleep is a few hundred turns at most,
    // not a busy loop.
    EXPECT_LT(turns, 1000);
    // The hook is global, so it is taken out again before other tests sleep.
    os_sleep_hook = nullptr;
}

}  // namespace
