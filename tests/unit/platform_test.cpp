#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include "platform/platform.h"

namespace {

TEST(PlatErrno, HostNumbersMapToTheRunTimeNumbering) {
    struct { int host; int dos; } cases[] = {
        {0, 0}, {ENOENT, 2}, {ENOTDIR, 2}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5},
        {EROFS, 5}, {EISDIR, 5}, {EBADF, 6}, {ENOMEM, 8}, {EINVAL, 19}, {ENOTTY, 19}, {E2BIG, 20},
        {ENOEXEC, 21}, {EXDEV, 22}, {EDOM, 33}, {ERANGE, 34}, {EEXIST, 35},
    };
    for (auto &c : cases) EXPECT_EQ(plat_errno_from_host(c.host), c.dos) << strerror(c.host);
}

TEST(PlatErrno, OnlyAFailedWrappedCallSetsIt) {
    plat_errno = 0;
    FILE *f = fopen("/dev/null", "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(plat_errno, 0) << "the host errno must not leak in";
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
        bool bare = n == 14 || (n >= 23 && n <= 32) || n >= 37;
        EXPECT_EQ(t == "\n", bare) << n;
        EXPECT_EQ(t.back(), '\n') << n;
    }
    EXPECT_NE(plat_strerror(-1), nullptr);
    EXPECT_NE(plat_strerror(48), nullptr);
    EXPECT_NE(plat_strerror(100000), nullptr);
}

}  // namespace
