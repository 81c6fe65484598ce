/*
 * Checks the platform layer's error numbers and texts, then its wrapped stream calls, against real
 * failures of the host. The stream tests provoke those failures with /dev/full, a pipe without a
 * reader and a directory opened as a file, and compare the calls' results with plat_errno. That
 * variable is shared by the tests, so they set it to 0 before a call whose effect on it they
 * check, and those that leave it set clear it at the end.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "platform/platform.h"

namespace {

TEST(PlatErrno, HostNumbersMapToTheRunTimeNumbering) {
    // The mapping is many to one: ENOENT and ENOTDIR both give 2, and EACCES, EPERM, EROFS and
    // EISDIR all give 5, so a host number cannot be recovered from the result.
    struct { int host; int dos; } cases[] = {
        {0, 0}, {ENOENT, 2}, {ENOTDIR, 2}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5},
        {EROFS, 5}, {EISDIR, 5}, {EBADF, 6}, {ENOMEM, 8}, {EINVAL, 19}, {ENOTTY, 19}, {E2BIG, 20},
        {ENOEXEC, 21}, {EXDEV, 22}, {EFBIG, 27}, {ENOSPC, 28}, {EPIPE, 32}, {EDOM, 33},
        {ERANGE, 34}, {EEXIST, 35},
    };
    for (auto &c : cases) EXPECT_EQ(plat_errno_from_host(c.host), c.dos) << strerror(c.host);
}

TEST(PlatErrno, NamedNumbersCarryTheirTexts) {
    // Some named numbers have no wording of their own: PLAT_EFBIG, PLAT_ENOSPC and PLAT_EPIPE give
    // just the newline.
    struct { int n; const char *text; } cases[] = {
        {PLAT_ENOENT, "No such file or directory\n"}, {PLAT_EMFILE, "Too many open files\n"},
        {PLAT_EACCES, "Permission denied\n"}, {PLAT_EBADF, "Bad file number\n"},
        {PLAT_ENOMEM, "Not enough memory\n"}, {PLAT_ENOSERVICE, "\n"}, {PLAT_ENODEV, "No such device\n"},
        {PLAT_ECURDIR, "Attempted to remove current directory\n"}, {PLAT_EINVAL, "Invalid argument\n"},
        {PLAT_E2BIG, "Arg list too big\n"}, {PLAT_ENOEXEC, "Exec format error\n"},
        {PLAT_EXDEV, "Cross-device link\n"}, {PLAT_EFBIG, "\n"}, {PLAT_ENOSPC, "\n"}, {PLAT_EPIPE, "\n"},
        {PLAT_EDOM, "Math argument\n"}, {PLAT_ERANGE, "Result too large\n"},
        {PLAT_EEXIST, "File already exists\n"}, {PLAT_EDEADLOCK, "Possible deadlock\n"},
    };
    for (auto &c : cases) EXPECT_STREQ(plat_strerror(c.n), c.text) << c.n;
}

TEST(PlatErrno, OnlyAFailedWrappedCallSetsIt) {
    plat_errno = 0;
    FILE *f = fopen("/dev/null", "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(plat_errno, 0) << "the host errno must not leak in";
    // The translation reads the host's errno at the moment of the call, so it is set by hand here:
    // ENOENT has to arrive as 2.
    errno = ENOENT;
    plat_set_errno_from_host();
    EXPECT_EQ(plat_errno, 2);
    plat_errno = 0;
}

TEST(PlatErrno, EveryTextEndsInANewline) {
    struct { int n; const char *text; } cases[] = {
        {0, "Error 0\n"}, {2, "No such file or directory\n"}, {4, "Too many open files\n"},
        {6, "Bad file number\n"}, {8, "Not enough memory\n"}, {15, "No such device\n"},
        {19, "Invalid argument\n"}, {22, "Cross-device link\n"},
        {14, "\n"}, {23, "\n"}, {32, "\n"}, {37, "\n"}, {47, "\n"},
    };
    for (auto &c : cases) EXPECT_STREQ(plat_strerror(c.n), c.text) << c.n;
    for (int n = 0; n <= 47; n++) {
        std::string t = plat_strerror(n);
        // The numbers with a bare newline are 14, 23 to 32 and 37 to 47; 22 and 33 to 36 still
        // have words.
        bool bare = n == 14 || (n >= 23 && n <= 32) || n >= 37;
        EXPECT_EQ(t == "\n", bare) << n;
        EXPECT_EQ(t.back(), '\n') << n;
    }
    // Numbers on both sides of the table's range 0 to 47 must still give a usable pointer; which
    // text they give is left open.
    EXPECT_NE(plat_strerror(-1), nullptr);
    EXPECT_NE(plat_strerror(48), nullptr);
    EXPECT_NE(plat_strerror(100000), nullptr);
}

// Stream output keeps the reason of its first failure until the close.
TEST(PlatStream, AFailedWriteGivesItsReasonToLaterWritesAndTheClose) {
    // Far more than a usual stdio buffer holds, so the device is reached, and refuses, during the
    // write itself. The single byte written further down stays buffered and its write succeeds.
    std::string big(20000, 'x');
    FILE *f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    plat_errno = 0;
    EXPECT_EQ(plat_fwrite(big.data(), big.size(), f), -1);
    EXPECT_EQ(plat_errno, 28);
    // Cleared between the steps, so that each 28 must have been set again by the call just made.
    plat_errno = 0;
    EXPECT_EQ(plat_fwrite("y", 1, f), -1) << "the stream keeps its error";
    EXPECT_EQ(plat_errno, 28);
    plat_errno = 0;
    EXPECT_EQ(plat_fclose(f), -1);
    EXPECT_EQ(plat_errno, 28);

    // Buffered output that only the close tries to write, or that a flush
    // failed to write first (leaving nothing for the close): either way the
    // close fails.
    for (bool flush_first : {false, true}) {
        f = fopen("/dev/full", "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(plat_fwrite("y", 1, f), 0);
        if (flush_first) {
            EXPECT_EQ(plat_fflush(f), -1);
        }
        plat_errno = 0;
        EXPECT_EQ(plat_fclose(f), -1) << flush_first;
        EXPECT_EQ(plat_errno, 28) << flush_first;
    }
    plat_errno = 0;
}

TEST(PlatStream, ABrokenPipeIs32) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    struct sigaction ignore {}, old {};
    // The default action of SIGPIPE would kill the test process; ignored, it lets the write fail
    // with EPIPE instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    FILE *f = fdopen(fds[1], "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(plat_fwrite("x", 1, f), 0);
    plat_errno = 0;
    EXPECT_EQ(plat_fflush(f), -1);
    EXPECT_EQ(plat_errno, 32);
    EXPECT_EQ(plat_fclose(f), -1);
    sigaction(SIGPIPE, &old, nullptr);
    plat_errno = 0;
}

TEST(PlatStream, AStreamReopenedElsewhereForgetsItsError) {
    FILE *f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(plat_fwrite("y", 1, f), 0);
    EXPECT_EQ(plat_fflush(f), -1);
    int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    // The descriptor under the stream now leads to /dev/null while the FILE stays the same, so
    // just the remembered error could still make the close fail. plat_clearerr has to drop it.
    ASSERT_GE(dup2(null, fileno(f)), 0);
    close(null);
    plat_clearerr(f);
    EXPECT_EQ(plat_fwrite("y", 1, f), 0);
    EXPECT_EQ(plat_fclose(f), 0);
}

TEST(PlatStream, AReadErrorIsNoFailedClose) {
    // The host lets a directory be opened for reading but fails the read, which sets the stream's
    // error flag without any output being lost.
    FILE *f = fopen("/", "r");
    ASSERT_NE(f, nullptr);
    char c;
    EXPECT_EQ(fread(&c, 1, 1, f), 0u);
    EXPECT_TRUE(ferror(f));
    EXPECT_EQ(plat_fclose(f), 0);
}

}  // namespace
