/*
 * Checks the hash table by its results and by its inner state: bucket mask, count of used buckets,
 * split threshold, chain links and index. Short tests pin down hashing, growth, storing, removal
 * and iteration; longer ones drive the table with fixed pseudo-random sequences beside a model and
 * compare contents or walk order. Small helpers turn std::string keys into the counted bytes the
 * table takes, so a key may hold NUL bytes. The index tests model the chains as well, because the
 * walk must keep its order once a table has an index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "values/hash.h"
#include "values/str.h"

namespace {

// Length 0 makes str_from_text measure the text itself, so a value with a NUL inside cannot be
// made this way.
STR *text(const char *t) { return str_from_text(t, 0); }

// The table takes v over and frees it when the key is stored again, so callers do not release it.
void put(HASH *tb, const std::string &k, STR *v) { htab_put(tb, k.data(), static_cast<uint32_t>(k.size()), v, 0); }

// The final 0 asks for a plain fetch: an absent key gives the address of str_undef_value, not
// null, and no entry is made.
STR *get(HASH *tb, const std::string &k) { return htab_get(tb, k.data(), static_cast<uint32_t>(k.size()), 0); }

// Restarts the table's one iterator, so a walk ends any iteration in progress. Keys come back in
// table order, unsorted, which the order tests rely on.
std::vector<std::string> walk(HASH *tb) {
    std::vector<std::string> keys;
    htab_iter_start(tb);
    while (HASH_ENTRY *e = htab_iter_step(tb)) {
        int32_t len;
        char *k = htab_iter_key(e, &len);
        keys.emplace_back(k, len);
    }
    return keys;
}

// A key whose bucket in an 8-bucket table is b (found by trying names).
std::string key_in_bucket(HASH *tb, int b, int mask, const std::set<std::string> &taken) {
    // The mask is the caller's, so the search serves 8 buckets (mask 7) as well as 16 (mask 15).
    // The loop has no limit: b must lie between 0 and mask, or no key ever fits.
    for (int i = 0;; i++) {
        std::string k = "k" + std::to_string(i);
        if (!taken.count(k) && (htab_hash_key(tb, k.data(), static_cast<uint32_t>(k.size())) & mask) == b) return k;
    }
}

TEST(HashFunction, MatchesTheCoefficientTable) {
    HASH *tb = htab_create(128);
    // Worked for "ab": 97 * 61 = 5917, times 5 is 29585; adding 98 * 59 gives 35367, which wraps
    // to -30169, and times 5 wraps to -19773. Bytes are signed: "\x80" counts as -128, so -7808 *
    // 5 = -39040 wraps to 26496.
    struct { std::string key; int16_t hash; } cases[] = {
        {"a", 29585}, {"ab", -19773}, {"abc", -7094}, {"key", 13875},
        {"\x80", 26496}, {"\xff\x01", -1230}, {"hello world", 9970},
    };
    for (auto &c : cases)
        EXPECT_EQ(htab_hash_key(tb, c.key.data(), static_cast<uint32_t>(c.key.size())), c.hash) << c.key;
    // Only the first 128 bytes count.
    std::string a(128, 'x'), b(128, 'x');
    a += "tail1";
    b += "other";
    EXPECT_EQ(htab_hash_key(tb, a.data(), static_cast<uint32_t>(a.size())),
              htab_hash_key(tb, b.data(), static_cast<uint32_t>(b.size())));
    htab_destroy(tb, 0);
}

// The hash as a 16-bit machine computes it, step by step.
int16_t hash16(const std::string &k) {
    static const signed char c[16] = {61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1};
    int16_t h = 0;
    for (size_t i = 0; i < k.size() && i < 128; i++) {
        // Each step is worked out in int and then cut to 16 bits. The product by 5 is at most
        // 163,840 in size, so int holds it and the cast alone does the wrapping.
        h = static_cast<int16_t>(h + static_cast<signed char>(k[i]) * c[i % 16]);
        h = static_cast<int16_t>(h * 5);
    }
    return h;
}

TEST(HashFunction, AgreesWithSixteenBitStepsAtEveryLength) {
    HASH *tb = htab_create(128);
    uint32_t seed = 5;
    // The lengths run past the 16-byte cycle of the coefficients and past the 128-byte limit,
    // where an implementation that handles bytes in groups could differ from the plain loop.
    for (size_t len = 0; len <= 140; len++) {
        for (int round = 0; round < 20; round++) {
            std::string k;
            for (size_t i = 0; i < len; i++) {
                // A fixed seed repeats the same keys on every run. The byte comes from the upper
                // bits, since the low bits of such a generator repeat after short periods.
                seed = seed * 1103515245u + 12345u;
                k += static_cast<char>(seed >> 16);
            }
            ASSERT_EQ(htab_hash_key(tb, k.data(), static_cast<uint32_t>(k.size())), hash16(k)) << len;
        }
    }
    htab_destroy(tb, 0);
}

TEST(HashFunction, PackageTablesBucketByFirstByte) {
    // Creating with 0 gives a package table with 128 buckets at once, while the 128 used elsewhere
    // gives one that starts with 8.
    HASH *tb = htab_create(0);
    EXPECT_EQ(tb->mask, 127);
    for (std::string name : {"x", "xy", "xylophone", "x'", "x\x80z"})
        EXPECT_EQ(htab_hash_key(tb, name.data(), static_cast<uint32_t>(name.size())) & 127, 120) << name;
    // Bytes of 128 and above still land inside the table.
    std::string high = "\xf8name";
    // 0xf8 is 248, and 248 & 127 = 120, so this name shares its bucket with those that begin with
    // "x".
    EXPECT_EQ(htab_hash_key(tb, high.data(), 5) & 127, 0x78);
    EXPECT_EQ(htab_hash_key(tb, "", 0), 0);
    htab_destroy(tb, 0);
}

TEST(Hash, NoBucketVectorUntilTheFirstStore) {
    HASH *tb = htab_create(128);
    EXPECT_EQ(get(tb, "absent"), &str_undef_value);
    // The fetch above must not allocate, so code that reads the chains has to allow for a null
    // bucket vector.
    EXPECT_EQ(tb->buckets, nullptr);
    put(tb, "k", text("v"));
    EXPECT_NE(tb->buckets, nullptr);
    EXPECT_STREQ(str_text(get(tb, "k")), "v");
    // An lvalue fetch of an absent key makes it.
    STR *made = htab_get(tb, "new", 3, 1);
    // The creating fetch returns the entry's own value, not a copy, so an assignment through it
    // reaches the table.
    EXPECT_EQ(get(tb, "new"), made);
    // Without a table there is nowhere to make an entry, so even a creating fetch gives the shared
    // undefined value.
    EXPECT_EQ(htab_get(nullptr, "k", 1, 1), &str_undef_value);
    htab_destroy(tb, 0);
}

TEST(Hash, IterationGoesByBucketThenNewestFirst) {
    HASH *tb = htab_create(128);
    for (const char *k : {"apple", "pear", "fig", "plum"}) put(tb, k, text(k));
    // apple and fig share bucket 0, plum is in 4, pear in 6.
    EXPECT_EQ(walk(tb), (std::vector<std::string>{"fig", "apple", "plum", "pear"}));
    // Used counts non-empty buckets, not keys: four keys lie in three buckets.
    EXPECT_EQ(tb->used, 3);
    htab_destroy(tb, 0);
}

TEST(Hash, DoublesWhenMoreThanEightyPercentOfBucketsAreUsed) {
    HASH *tb = htab_create(128);
    std::set<std::string> keys;
    for (int b = 0; b < 5; b++) keys.insert(key_in_bucket(tb, b, 7, keys));
    for (auto &k : keys) put(tb, k, text("v"));
    // The threshold is 80 percent of the mask in whole numbers: 7 * 80 / 100 = 5. Five used
    // buckets do not pass it and the sixth does. After that it is 15 * 80 / 100 = 12, then 31 * 80
    // / 100 = 24.
    EXPECT_EQ(tb->used, 5);
    EXPECT_EQ(tb->mask, 7);
    std::string sixth = key_in_bucket(tb, 5, 7, keys);
    keys.insert(sixth);
    put(tb, sixth, text("v"));
    EXPECT_EQ(tb->mask, 15);
    EXPECT_EQ(tb->split_at, 12);
    // The used count is the number of non-empty buckets after the split.
    int nonempty = 0;
    for (int i = 0; i <= tb->mask; i++) nonempty += tb->buckets[i] != nullptr;
    EXPECT_EQ(tb->used, nonempty);
    for (auto &k : keys) EXPECT_STREQ(str_text(get(tb, k)), "v") << k;

    // Fill up to the 13th used bucket: 32 buckets.
    for (int b = 0; b < 16 && tb->used <= 12; b++) {
        // Filling empty buckets only makes each store raise the used count by one. The 13th
        // doubles the table, and since a split cannot lower the count, the loop ends there, before
        // a key is sought with the outdated mask 15.
        bool empty = tb->buckets[b] == nullptr;
        if (!empty) continue;
        std::string k = key_in_bucket(tb, b, 15, keys);
        keys.insert(k);
        put(tb, k, text("v"));
    }
    EXPECT_EQ(tb->mask, 31);
    EXPECT_EQ(tb->split_at, 24);
    EXPECT_EQ(walk(tb).size(), keys.size());
    htab_destroy(tb, 0);
}

TEST(Hash, StopsDoublingAtEightThousandBuckets) {
    HASH *tb = htab_create(128);
    for (int i = 0; i < 20000; i++) put(tb, "key" + std::to_string(i), str_from_number(i));
    EXPECT_EQ(tb->mask, 8191);
    // At the size limit the threshold becomes the bucket count itself. The used count cannot
    // exceed that, so no further doubling is tried.
    EXPECT_EQ(tb->split_at, 8192);
    for (int i = 0; i < 20000; i += 997) EXPECT_EQ(str_number(get(tb, "key" + std::to_string(i))), i);
    htab_destroy(tb, 0);
}

TEST(Hash, KeysAreCountedBytes) {
    HASH *tb = htab_create(128);
    // The explicit length 3 keeps the NUL in the key; built from the bare literal, the string
    // would stop before it and equal "ab".
    std::string ab("ab"), abnul("ab\0", 3);
    // These two keys differ only after byte 128, so they have the same hash and share a chain.
    // Only a comparison of the whole key tells them apart.
    std::string long1(128, 'q'), long2(128, 'q');
    long1 += "1";
    long2 += "2";
    std::string high("\x80\xff", 2);
    put(tb, ab, text("plain"));
    put(tb, abnul, text("nul"));
    put(tb, long1, text("one"));
    put(tb, long2, text("two"));
    put(tb, high, text("high"));
    EXPECT_STREQ(str_text(get(tb, ab)), "plain");
    EXPECT_STREQ(str_text(get(tb, abnul)), "nul");
    EXPECT_STREQ(str_text(get(tb, long1)), "one");
    EXPECT_STREQ(str_text(get(tb, long2)), "two");
    EXPECT_STREQ(str_text(get(tb, high)), "high");
    EXPECT_EQ(walk(tb).size(), 5u);
    htab_destroy(tb, 0);
}

TEST(Hash, StoringAnExistingKeyReplacesAndReleases) {
    HASH *tb = htab_create(128);
    STR *old = text("old");
    // The return value tells a new key (0) from a replaced one (1).
    EXPECT_EQ(htab_put(tb, "k", 1, old, 0), 0);
    EXPECT_EQ(htab_put(tb, "k", 1, text("new"), 0), 1);
    // Reads the old value's header after its release, so a freed STR must stay readable and
    // marked. The new value was made before the release and cannot have reused that header.
    EXPECT_EQ(old->state, SS_FREED);
    EXPECT_STREQ(str_text(get(tb, "k")), "new");
    htab_destroy(tb, 0);
}

TEST(Hash, RemoveGivesATemporaryCopy) {
    HASH *tb = htab_create(128);
    EXPECT_EQ(htab_remove(tb, "x", 1), nullptr);  // no buckets yet
    put(tb, "x", text("val"));
    EXPECT_EQ(tb->used, 1);
    EXPECT_EQ(htab_remove(tb, "nope", 4), nullptr);
    // The result stays readable though its entry is gone. It is a temporary, so the test does not
    // release it.
    STR *gone = htab_remove(tb, "x", 1);
    ASSERT_NE(gone, nullptr);
    EXPECT_STREQ(str_text(gone), "val");
    EXPECT_EQ(tb->used, 0);
    EXPECT_EQ(get(tb, "x"), &str_undef_value);
    htab_destroy(tb, 0);
}

TEST(Hash, EachEndsOnceThenStartsOver) {
    HASH *tb = htab_create(128);
    for (const char *k : {"a", "b", "c"}) put(tb, k, text(k));
    htab_iter_start(tb);
    int seen = 0;
    while (htab_iter_step(tb)) seen++;
    EXPECT_EQ(seen, 3);
    // The -1 marks a finished walk. A caller that steps once more after the end gets the first
    // entry again, not a second null.
    EXPECT_EQ(tb->iter_bucket, -1);
    EXPECT_NE(htab_iter_step(tb), nullptr);  // starts over
    htab_destroy(tb, 0);
}

TEST(Hash, DeletingTheCurrentEntryDuringIteration) {
    HASH *tb = htab_create(128);
    std::set<std::string> all;
    for (int i = 0; i < 40; i++) {
        all.insert("k" + std::to_string(i));
        put(tb, "k" + std::to_string(i), str_from_number(i));
    }
    std::set<std::string> seen;
    htab_iter_start(tb);
    while (HASH_ENTRY *e = htab_iter_step(tb)) {
        int32_t len;
        const char *key = htab_iter_key(e, &len);
        // The key is copied because the entry it lies in is deleted below.
        std::string k(key, len);
        EXPECT_TRUE(seen.insert(k).second) << k;
        // Delete every entry as it is visited, and now and then its successor
        // too, before or after the entry itself.
        std::string next = e->next ? std::string(e->next->key, e->next->keylen) : "";
        // When both conditions hold, as at 35 keys seen, the successor goes first and the second
        // removal is skipped.
        bool successor_first = seen.size() % 5 == 0, successor_after = seen.size() % 7 == 0;
        if (e->next && successor_first) {
            htab_remove(tb, next.data(), static_cast<uint32_t>(next.size()));
            // A successor removed here counts as seen, so a later visit to it would fail the
            // insert check, and the final comparison with all still holds.
            seen.insert(next);
        }
        htab_remove(tb, k.data(), static_cast<uint32_t>(k.size()));
        if (!next.empty() && successor_after && !successor_first) {
            htab_remove(tb, next.data(), static_cast<uint32_t>(next.size()));
            seen.insert(next);
        }
    }
    EXPECT_EQ(seen, all);
    EXPECT_EQ(tb->used, 0);
    htab_destroy(tb, 0);
}

TEST(Hash, EmptyKeepsTheBucketVectorAndResetsTheIterator) {
    HASH *tb = htab_create(128);
    for (int i = 0; i < 30; i++) put(tb, "k" + std::to_string(i), str_from_number(i));
    // Emptying keeps the grown size, so a table that is refilled does not have to double again.
    int16_t mask = tb->mask;
    htab_iter_start(tb);
    htab_iter_step(tb);
    htab_empty(tb, 0);
    EXPECT_EQ(tb->used, 0);
    EXPECT_EQ(tb->mask, mask);
    EXPECT_EQ(htab_iter_step(tb), nullptr);
    EXPECT_TRUE(walk(tb).empty());
    put(tb, "again", text("v"));
    EXPECT_EQ(walk(tb), (std::vector<std::string>{"again"}));
    htab_destroy(tb, 0);
}

}  // namespace

namespace {

// Random stores, deletions (also of the entry the iterator stands on) and
// partial walks against a std::map.
TEST(Hash, RandomOperationsAgreeWithAModel) {
    HASH *tb = htab_create(128);
    std::map<std::string, std::string> model;
    uint32_t seed = 99;
    auto next = [&](uint32_t n) {
        // The 700 possible numbers against 6,000 steps make stores and removals often meet a key
        // that is already there.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 6000; step++) {
        std::string k = "key" + std::to_string(next(700));
        if (next(9) == 0) k += std::string("\0x", 2);
        switch (next(4)) {
        case 0:
        case 1:
            put(tb, k, text(std::to_string(step).c_str()));
            model[k] = std::to_string(step);
            break;
        case 2: {
            STR *gone = htab_remove(tb, k.data(), static_cast<uint32_t>(k.size()));
            EXPECT_EQ(gone != nullptr, model.erase(k) == 1) << k;
            break;
        }
        case 3:
            // Step a little and delete where the iterator stands.
            if (HASH_ENTRY *e = htab_iter_step(tb)) {
                std::string cur(e->key, static_cast<uint16_t>(e->keylen));
                if (next(2)) {
                    htab_remove(tb, cur.data(), static_cast<uint32_t>(cur.size()));
                    model.erase(cur);
                }
            }
            break;
        }
    }
    std::map<std::string, std::string> seen;
    // Keys come from the walk and values from lookups, so one comparison with the model covers
    // both ways into the table.
    for (const auto &k : walk(tb)) seen[k] = str_text(get(tb, k));
    EXPECT_EQ(seen, model);
    int nonempty = 0;
    for (int i = 0; i <= tb->mask; i++) nonempty += tb->buckets[i] != nullptr;
    EXPECT_EQ(tb->used, nonempty);
    htab_destroy(tb, 0);
}

}  // namespace

namespace {

// The chains as the table must keep them whatever it does to find a key:
// head insertion, and doubling that moves each entry whose hash now points
// higher to the head of bucket i + old count, up to 8,192 buckets. The walk
// of the table must give exactly this order.
struct ChainModel {
    // Each entry keeps its hash beside the key, so that grow can place it anew without the table.
    // The front of a vector is the head of the chain.
    std::vector<std::vector<std::pair<std::string, int16_t>>> chains = std::vector<std::vector<std::pair<std::string, int16_t>>>(8);
    int split_at = 5, used = 0;

    int mask() const { return static_cast<int>(chains.size()) - 1; }
    // The hash may be negative; the mask still gives a valid bucket, as with -19773 & 7 = 3.
    std::vector<std::pair<std::string, int16_t>> &chain(int16_t hash) { return chains[hash & mask()]; }
    bool has(const std::string &k, int16_t hash) {
        auto &c = chain(hash);
        return std::any_of(c.begin(), c.end(), [&](auto &e) { return e.first == k; });
    }
    void put(const std::string &k, int16_t hash) {
        // Storing a known key changes the value only: the entry keeps its place in the chain and
        // no growth follows.
        if (has(k, hash)) return;
        auto &c = chain(hash);
        c.insert(c.begin(), {k, hash});
        // Only an entry that lands in an empty bucket raises the count and can set off growth. A
        // longer chain does not, however many entries it has.
        if (c.size() == 1 && ++used > split_at) grow();
    }
    void remove(const std::string &k, int16_t hash) {
        auto &c = chain(hash);
        auto it = std::find_if(c.begin(), c.end(), [&](auto &e) { return e.first == k; });
        if (it == c.end()) return;
        c.erase(it);
        if (c.empty()) used--;
    }
    void grow() {
        int old = static_cast<int>(chains.size());
        if (old * 2 > 8192) {
            split_at = old;
            return;
        }
        chains.resize(old * 2);
        // mask() already reflects the resized vector here, so 16 buckets give 15 * 80 / 100 = 12.
        split_at = mask() * 80 / 100;
        for (int i = 0; i < old; i++) {
            std::vector<std::pair<std::string, int16_t>> kept;
            // Entries that stay keep their order, while those that move are put at the head one by
            // one and end up reversed: a, b, c all moving become c, b, a. The used count rises
            // when a new bucket gets its first entry and falls when an old one loses its last.
            for (auto &e : chains[i]) {
                if ((e.second & mask()) != i) {
                    if (chains[i + old].empty()) used++;
                    chains[i + old].insert(chains[i + old].begin(), e);
                } else {
                    kept.push_back(e);
                }
            }
            if (!chains[i].empty() && kept.empty()) used--;
            chains[i] = kept;
        }
    }
    std::vector<std::string> order() const {
        std::vector<std::string> keys;
        for (auto &c : chains)
            for (auto &e : c) keys.push_back(e.first);
        return keys;
    }
};

// Removes a key and releases the copy it gives, as the statement's end would.
bool remove(HASH *tb, const std::string &k) {
    // Remembering the top releases this removal's copy only and leaves older temporaries alone.
    // The index tests remove tens of thousands of keys, and the copies would pile up otherwise.
    int16_t top = tmps_top;
    // Only whether there was a result is kept, because the copy is gone after the next line.
    bool found = htab_remove(tb, k.data(), static_cast<uint32_t>(k.size())) != nullptr;
    tmps_free_above(top);
    return found;
}

int16_t hash_of(HASH *tb, const std::string &k) { return htab_hash_key(tb, k.data(), static_cast<uint32_t>(k.size())); }

size_t chain_entries(HASH *tb) {
    size_t n = 0;
    for (int i = 0; tb->buckets && i <= tb->mask; i++)
        for (HASH_ENTRY *e = tb->buckets[i]; e; e = e->next) n++;
    return n;
}

// Every key of the chains is found, and found as the entry the chain holds.
void expect_lookups_match_chains(HASH *tb) {
    // Needs a table that has its bucket vector, so at least one store must have come before.
    for (int i = 0; i <= tb->mask; i++)
        for (HASH_ENTRY *e = tb->buckets[i]; e; e = e->next) {
            // The back links must agree with the forward ones: an entry without prev is the head
            // of its bucket. The lookup after it compares addresses, so an equal value in another
            // entry would not pass.
            ASSERT_EQ(e->prev ? e->prev->next : tb->buckets[i], e);
            ASSERT_EQ(htab_get(tb, e->key, static_cast<uint16_t>(e->keylen), 0), e->value) << e->key;
        }
    EXPECT_EQ(tb->entries, chain_entries(tb));
}

// Stores, deletions (also where the iterator stands) and clearing on a table
// that passes 8,192 buckets and gets its index: the walk keeps the chains'
// order and every lookup finds what the chains hold.
TEST(HashIndex, KeepsTheChainsOrderThroughEveryChange) {
    HASH *tb = htab_create(128);
    ChainModel model;
    std::map<std::string, int> values;
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // Shifting by 8 leaves 24 bits. With 16 bits, numbers below 25,536 would come up twice as
        // often as the rest of the 40,000.
        return (seed >> 8) % n;
    };
    bool indexed = false;
    for (int round = 0; round < 3; round++) {
        for (int step = 0; step < 60000; step++) {
            std::string k = "key" + std::to_string(next(40000));
            if (next(50) == 0) k += std::string("\0z", 2);
            int16_t h = hash_of(tb, k);
            // Seven steps in ten store, two remove and one deletes at the iterator, so the table
            // keeps growing while all three kinds mix.
            uint32_t op = next(10);
            if (op < 7) {
                put(tb, k, str_from_number(step));
                model.put(k, h);
                values[k] = step;
            } else if (op < 9) {
                EXPECT_EQ(remove(tb, k), values.erase(k) == 1) << k;
                model.remove(k, h);
            } else if (HASH_ENTRY *e = htab_iter_step(tb)) {
                std::string cur(e->key, static_cast<uint16_t>(e->keylen));
                remove(tb, cur);
                model.remove(cur, hash_of(tb, cur));
                values.erase(cur);
            }
            // Remembered over the whole run, since emptying drops the index. The check at the end
            // makes the test fail if no index was ever in play.
            indexed = indexed || tb->index;
            if (step % 20000 == 0) {
                EXPECT_EQ(tb->entries, values.size());
            }
        }
        EXPECT_EQ(walk(tb), model.order());
        EXPECT_EQ(tb->used, model.used);
        EXPECT_EQ(tb->mask, model.mask());
        expect_lookups_match_chains(tb);
        for (int i = 0; i < 40000; i += 37) {
            std::string k = "key" + std::to_string(i);
            STR *v = get(tb, k);
            if (values.count(k)) EXPECT_EQ(str_number(v), values[k]) << k;
            else EXPECT_EQ(v, &str_undef_value) << k;
        }
        if (round == 1) {
            htab_empty(tb, 0);
            EXPECT_EQ(tb->index, nullptr);
            values.clear();
            // The model keeps its number of chains and its threshold, as the table does, so the
            // third round refills at full size and builds the index anew.
            model.chains.assign(model.chains.size(), {});
            model.used = 0;
        }
    }
    EXPECT_TRUE(indexed);
    htab_destroy(tb, 0);
}

// Every entry deleted as the iterator reaches it, now and then its successor
// too, in a short table and in an indexed one.
TEST(HashIndex, DeletingWhileIteratingVisitsEveryEntryOnce) {
    for (int n : {40, 30000}) {
        HASH *tb = htab_create(128);
        std::set<std::string> all;
        for (int i = 0; i < n; i++) {
            all.insert("k" + std::to_string(i));
            put(tb, "k" + std::to_string(i), str_from_number(i));
        }
        // The index is expected above two entries per bucket: 30,000 keys in 8,192 buckets pass
        // the limit of 16,384, while the short table has doubled often enough to stay below its
        // own.
        EXPECT_EQ(tb->index != nullptr, n > 2 * (tb->mask + 1)) << n;
        std::set<std::string> seen;
        htab_iter_start(tb);
        while (HASH_ENTRY *e = htab_iter_step(tb)) {
            std::string k(e->key, static_cast<uint16_t>(e->keylen));
            ASSERT_TRUE(seen.insert(k).second) << k;
            std::string next = e->next ? std::string(e->next->key, static_cast<uint16_t>(e->next->keylen)) : "";
            bool successor_first = seen.size() % 5 == 0, successor_after = seen.size() % 7 == 0;
            if (!next.empty() && successor_first) {
                remove(tb, next);
                seen.insert(next);
            }
            remove(tb, k);
            if (!next.empty() && successor_after && !successor_first) {
                remove(tb, next);
                seen.insert(next);
            }
        }
        EXPECT_EQ(seen, all) << n;
        EXPECT_EQ(tb->used, 0);
        EXPECT_EQ(tb->entries, 0u);
        EXPECT_EQ(get(tb, "k1"), &str_undef_value);
        htab_destroy(tb, 0);
    }
}

// A package table with many names gets the index too, and its names stay in
// the bucket of their first byte.
TEST(HashIndex, PackageTablesKeepTheirBuckets) {
    HASH *tb = htab_create(0);
    // The names begin with a, b and c in turn, so 3,000 of them fill just three chains of 1,000.
    // That is far above 2 * 128 entries, yet the mask has to stay 127.
    for (int i = 0; i < 3000; i++) put(tb, std::string(1, static_cast<char>('a' + i % 3)) + std::to_string(i), str_from_number(i));
    EXPECT_NE(tb->index, nullptr);
    EXPECT_EQ(tb->mask, 127);
    // These first bytes are below 128, so the bucket number equals the byte itself: 97, 98 or 99.
    for (int b = 0; b <= tb->mask; b++)
        for (HASH_ENTRY *e = tb->buckets[b]; e; e = e->next) ASSERT_EQ(e->key[0], b) << e->key;
    expect_lookups_match_chains(tb);
    EXPECT_EQ(str_number(get(tb, "c2999")), 2999);
    htab_destroy(tb, 0);
}

}  // namespace
