#include <gtest/gtest.h>
#include <cstdint>
#include <new>
#include "values/mem.h"

// The sanitizer build must hand a failed allocation back as null, as the C
// library does, rather than stop the test itself (it still warns on
// standard error, so the messages below are matched at their end).
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// More than any heap gives, but small enough that the allocator tries.
constexpr size_t kHuge = SIZE_MAX / 4;

void *volatile sink;

}  // namespace

TEST(Mem, ExhaustionEndsTheRunWithOneMessageAndStatusOne) {
    EXPECT_EXIT(sink = mem_alloc(kHuge), testing::ExitedWithCode(1), "Out of memory!\n$");
    EXPECT_EXIT(sink = mem_calloc(kHuge / 8, 8), testing::ExitedWithCode(1), "Out of memory!\n$");
    EXPECT_EXIT(sink = mem_realloc(mem_alloc(16), kHuge), testing::ExitedWithCode(1), "Out of memory!\n$");
}

// C++ allocations, once the run has installed the handler, end the same way
// instead of through an uncaught exception.
// (The sanitizer's own operator new reports failure itself and never calls
// the handler.)
TEST(Mem, CppAllocationsShareThePolicy) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's operator new bypasses the handler";
#endif
    EXPECT_EXIT(
        {
            std::set_new_handler(mem_exhausted);
            sink = new char[kHuge];
        },
        testing::ExitedWithCode(1), "Out of memory!\n$");
}

// The try forms leave the failure to their caller.
TEST(Mem, TryFormsGiveNull) {
    EXPECT_EQ(mem_try_alloc(kHuge), nullptr);
    EXPECT_EQ(mem_try_calloc(kHuge / 8, 8), nullptr);
    void *block = mem_alloc(16);
    EXPECT_EQ(mem_try_realloc(block, kHuge), nullptr);
    free(block);  // a failed realloc keeps the block
}

// A zero size is no exhaustion, whatever the C library returns for it.
TEST(Mem, ZeroSizesAreNotReported) {
    free(mem_alloc(0));
    free(mem_calloc(0, 8));
    free(mem_calloc(8, 0));
    free(mem_realloc(mem_alloc(8), 0));
    SUCCEED();
}
