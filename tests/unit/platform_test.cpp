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

TEST(PlatErrno, NamedNumbersCarryTheirTexts) {
    struct { int n; const char *text; } cases[] = {
        {PLAT_ENOENT, "No such file or directory\n"}, {PLAT_EMFILE, "Too many open files\n"},
        {PLAT_EACCES, "Permission denied\n"}, {PLAT_EBADF, "Bad file number\n"},
        {PLAT_ENOMEM, "Not enough memory\n"}, {PLAT_ENOSERVICE, ""}, {PLAT_ENODEV, "No such device\n"},
        {PLAT_ECURDIR, "Attempted to remove current directory\n"}, {PLAT_EINVAL, "Invalid argument\n"},
        {PLAT_E2BIG, "Arg list too big\n"}, {PLAT_ENOEXEC, "Exec format error\n"},
        {PLAT_EXDEV, "Cross-device link\n"}, {PLAT_EDOM, "Math argument\n"}, {PLAT_ERANGE, "Result too large\n"},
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
    errno = ENOENT;
    plat_set_errno_from_host();
    EXPECT_EQ(plat_errno, 2);
    plat_errno = 0;
}

TEST(PlatErrno, TextsEndInANewlineOrAreEmpty) {
    struct { int n; const char *text; } cases[] = {
        {0, "Error 0\n"}, {2, "No such file or directory\n"}, {4, "Too many open files\n"},
        {6, "Bad file number\n"}, {8, "Not enough memory\n"}, {15, "No such device\n"},
        {19, "Invalid argument\n"}, {22, "Cross-device link\n"},
        {14, ""}, {23, ""}, {32, ""}, {37, ""}, {47, ""},
    };
    for (auto &c : cases) EXPECT_STREQ(plat_strerror(c.n), c.text) << c.n;
    for (int n = 0; n <= 47; n++) {
        std::string t = plat_strerror(n);
        bool empty = n == 14 || (n >= 23 && n <= 32) || n >= 37;
        EXPECT_EQ(t.empty(), empty) << n;
        if (!empty) { EXPECT_EQ(t.back(), '\n') << n; }
    }
    EXPECT_NE(plat_strerror(-1), nullptr);
    EXPECT_NE(plat_strerror(48), nullptr);
    EXPECT_NE(plat_strerror(100000), nullptr);
}

}  // namespace
