/*
 * Raises real signals in the test process and follows them from the name table through the
 * platform layer to a script's handler. A raise only records the signal and the handler runs at
 * plat_signal_poll, so the tests raise, poll, then look at a counter or at captured stderr. Signal
 * settings belong to the whole process, so tests put back the ones they change.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/signal.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

TEST(SignalNames, NumberOfName) {
    // Matching is exact and case-sensitive: "int" and "SIGINT" both give 0, the same answer as the
    // table's own entry "ZERO".
    struct { const char *name; int num; } cases[] = {
        {"HUP", 1}, {"INT", 2}, {"ALRM", 14}, {"TERM", 15}, {"ABRT", 22}, {"BREAK", 21},
        {"ALARM", 0}, {"int", 0}, {"ZERO", 0}, {"", 0}, {"SIGINT", 0},
    };
    for (auto &c : cases) EXPECT_EQ(sig_number_of(c.name), c.num) << c.name;
    EXPECT_STREQ(sig_names[0], "ZERO");
    EXPECT_EQ(sig_names[23], nullptr);
}

int delivered[32];
void count(int num) { delivered[num]++; }

TEST(PlatformSignal, OnlyTheRunTimesNumbersAreAccepted) {
    for (int n = 0; n < 24; n++) {
        // Having a name is not enough: 14 and 21 are in the name table but refused here.
        bool accepted = n == 2 || n == 4 || n == 8 || n == 11 || n == 15 || n == 22;
        EXPECT_EQ(plat_signal(n, PLAT_SIG_DEFAULT) == 0, accepted) << n;
    }
    EXPECT_EQ(plat_signal(-1, count), -1);
}

TEST(PlatformSignal, HandlerRunsAtThePollNotInTheSignal) {
    std::memset(delivered, 0, sizeof delivered);
    ASSERT_EQ(plat_signal(15, count), 0);
    raise(SIGTERM);
    // A second raise before the poll merges with the first, so the count below is 1, not 2.
    raise(SIGTERM);
    EXPECT_EQ(delivered[15], 0);  // only recorded
    EXPECT_TRUE(plat_signal_pending());
    plat_signal_poll();
    EXPECT_EQ(delivered[15], 1);
    EXPECT_FALSE(plat_signal_pending());
    plat_signal(15, PLAT_SIG_IGNORE);
    raise(SIGTERM);  // ignored: nothing recorded
    EXPECT_FALSE(plat_signal_pending());
    plat_signal(15, PLAT_SIG_DEFAULT);
}

class Dispatch : public testing::Test {
protected:
    void SetUp() override {
        if (!sym_main_package) sym_make_main_package();
        if (!savestack) save_init();
        cmd_current = &cmd_compiling;
    }
    static void assign_sig(const char *key, const char *text) {
        STAB *sig = sym_ensure_hash(sym_lookup("SIG", 3));
        STR *elem = htab_get(stab_hash(sig), key, static_cast<uint32_t>(strlen(key)), 1);
        // The magic is attached once per element; mg_set then passes the new text on.
        if (!elem->link) str_attach_magic(elem, sig, 'S', key, static_cast<uint32_t>(strlen(key)));
        str_set_text(elem, text);
        mg_set(elem->link, elem);
    }
};

TEST_F(Dispatch, HandlerWithoutSubroutineIsDroppedWithAWarning) {
    assign_sig("INT", "nothere");
    STR *elem = htab_get(stab_hash(sym_lookup("SIG", 0)), "INT", 3, 0);
    EXPECT_STREQ(str_text(elem), "main'nothere");
    opt_warn = 1;
    int16_t level = savestack->fill;
    testing::internal::CaptureStderr();
    raise(SIGINT);
    plat_signal_poll();
    std::string err = testing::internal::GetCapturedStderr();
    opt_warn = 0;
    // The warning shows the bare name although the element holds "main'nothere".
    EXPECT_EQ(err, "SIGINT handler \"nothere\" not defined.\n");
    EXPECT_EQ(savestack->fill, level);
    testing::internal::CaptureStderr();
    raise(SIGINT);
    plat_signal_poll();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // silent without -w
    assign_sig("INT", "DEFAULT");
}

}  // namespace
