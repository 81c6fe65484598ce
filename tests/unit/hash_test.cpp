/*
 * Exercises the hash table through its public calls and also looks at its fields, such as mask,
 * used and split_at, to pin down when it grows and how it counts. Small helpers store, fetch and
 * list keys as counted bytes, so keys may contain NUL bytes. The tests go from the hash function
 * through growth and removal to iteration, including deletion in the middle of a walk. A final
 * test runs a long pseudo-random sequence against a std::map and compares the contents at the end.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "values/hash.h"
#include "values/str.h"

namespace {

// A length of 0 makes str_from_text measure the text itself, so t has to end at its first NUL.
STR *text(const char *t) { return str_from_text(t, 0); }

// The table takes over v: a later store under the same key releases it.
void put(HASH *tb, const std::string &k, STR *v) { htab_put(tb, k.data(), static_cast<uint32_t>(k.size()), v, 0); }

// The last argument 0 asks for a plain fetch, which returns &str_undef_value for an absent key and
// creates nothing.
STR *get(HASH *tb, const std::string &k) { return htab_get(tb, k.data(), static_cast<uint32_t>(k.size()), 0); }

// Restarts the table's only iterator, so a walk in progress is lost.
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
    // mask is the bucket count less one, 7 for 8 buckets and 15 for 16. b must lie within 0..mask,
    // or the search never ends. Names in taken are passed over so that the key is a new one.
    for (int i = 0;; i++) {
        std::string k = "k" + std::to_string(i);
        if (!taken.count(k) && (htab_hash_key(tb, k.data(), static_cast<uint32_t>(k.size())) & mask) == b) return k;
    }
}

TEST(HashFunction, MatchesTheCoefficientTable) {
    HASH *tb = htab_create(128);
    // Hashes are signed 16-bit values and may be negative, yet masking still yields a valid
    // bucket: -19773 & 7 is 3.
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

TEST(HashFunction, PackageTablesBucketByFirstByte) {
    HASH *tb = htab_create(0);
    // Creating with 0 gives a table of 128 buckets, so seven bits of the hash choose the bucket.
    EXPECT_EQ(tb->mask, 127);
    for (std::string name : {"x", "xy", "xylophone", "x'", "x\x80z"})
        EXPECT_EQ(htab_hash_key(tb, name.data(), static_cast<uint32_t>(name.size())) & 127, 120) << name;
    // Bytes of 128 and above still land inside the table.
    std::string high = "\xf8name";
    // The mask drops the top bit, 0xf8 & 0x7f = 0x78, which is the bucket of 'x' as well.
    EXPECT_EQ(htab_hash_key(tb, high.data(), 5) & 127, 0x78);
    EXPECT_EQ(htab_hash_key(tb, "", 0), 0);
    htab_destroy(tb, 0);
}

TEST(Hash, NoBucketVectorUntilTheFirstStore) {
    HASH *tb = htab_create(128);
    EXPECT_EQ(get(tb, "absent"), &str_undef_value);
    EXPECT_EQ(tb->buckets, nullptr);
    put(tb, "k", text("v"));
    EXPECT_NE(tb->buckets, nullptr);
    EXPECT_STREQ(str_text(get(tb, "k")), "v");
    // An lvalue fetch of an absent key makes it.
    STR *made = htab_get(tb, "new", 3, 1);
    EXPECT_EQ(get(tb, "new"), made);
    // A null table gives the undefined value even when the lvalue flag asks for a new entry.
    EXPECT_EQ(htab_get(nullptr, "k", 1, 1), &str_undef_value);
    htab_destroy(tb, 0);
}

TEST(Hash, IterationGoesByBucketThenNewestFirst) {
    HASH *tb = htab_create(128);
    for (const char *k : {"apple", "pear", "fig", "plum"}) put(tb, k, text(k));
    // apple and fig share bucket 0, plum is in 4, pear in 6.
    EXPECT_EQ(walk(tb), (std::vector<std::string>{"fig", "apple", "plum", "pear"}));
    // used counts non-empty buckets, not keys: four keys in three buckets make 3.
    EXPECT_EQ(tb->used, 3);
    htab_destroy(tb, 0);
}

TEST(Hash, DoublesWhenMoreThanEightyPercentOfBucketsAreUsed) {
    HASH *tb = htab_create(128);
    std::set<std::string> keys;
    // One key for each of buckets 0 to 4, so that every store raises used by one.
    for (int b = 0; b < 5; b++) keys.insert(key_in_bucket(tb, b, 7, keys));
    for (auto &k : keys) put(tb, k, text("v"));
    EXPECT_EQ(tb->used, 5);
    EXPECT_EQ(tb->mask, 7);
    std::string sixth = key_in_bucket(tb, 5, 7, keys);
    keys.insert(sixth);
    put(tb, sixth, text("v"));
    // The limit fits 80 percent of the mask, rounded down: 7 gives 5, so the sixth used bucket
    // doubles the table, then 15 gives 12 and 31 gives 24.
    EXPECT_EQ(tb->mask, 15);
    EXPECT_EQ(tb->split_at, 12);
    // The used count is the number of non-empty buckets after the split.
    int nonempty = 0;
    for (int i = 0; i <= tb->mask; i++) nonempty += tb->buckets[i] != nullptr;
    EXPECT_EQ(tb->used, nonempty);
    for (auto &k : keys) EXPECT_STREQ(str_text(get(tb, k)), "v") << k;

    // Fill up to the 13th used bucket: 32 buckets.
    for (int b = 0; b < 16 && tb->used <= 12; b++) {
        // Only a store into an empty bucket raises used. The loop ends once 13 buckets are in use,
        // because after the doubling the mask 15 below would no longer match the table.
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
    // With 8192 buckets used can never exceed 8192, so this limit stops further growth and the
    // chains get longer instead.
    EXPECT_EQ(tb->split_at, 8192);
    // A stride of 997 samples 21 keys, from 0 to 19940.
    for (int i = 0; i < 20000; i += 997) EXPECT_EQ(str_number(get(tb, "key" + std::to_string(i))), i);
    htab_destroy(tb, 0);
}

TEST(Hash, KeysAreCountedBytes) {
    HASH *tb = htab_create(128);
    // The explicit count keeps the NUL in the key, which makes "ab" and "ab\0" two different keys.
    std::string ab("ab"), abnul("ab\0", 3);
    std::string long1(128, 'q'), long2(128, 'q');
    // The long keys differ only past byte 128, so they hash alike and share a bucket; only
    // comparing the full key tells them apart.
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
    // The result tells a new key, 0, from a replaced one, 1.
    EXPECT_EQ(htab_put(tb, "k", 1, old, 0), 0);
    EXPECT_EQ(htab_put(tb, "k", 1, text("new"), 0), 1);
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
    STR *gone = htab_remove(tb, "x", 1);
    ASSERT_NE(gone, nullptr);
    EXPECT_STREQ(str_text(gone), "val");
    // "x" was the only key in its bucket, so removing it empties the bucket and lowers used.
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
    // The step that returns null also sets iter_bucket to -1, and the next step then begins a new
    // walk.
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
        // Copied because the entry and its key are removed further down.
        std::string k(key, len);
        // The insert fails if a key comes up twice, or if a successor already deleted is still
        // visited.
        EXPECT_TRUE(seen.insert(k).second) << k;
        // Delete every entry as it is visited, and now and then its successor
        // too, before or after the entry itself.
        std::string next = e->next ? std::string(e->next->key, e->next->keylen) : "";
        // The size includes the current key, so at 5 the successor goes first and at 7 it goes
        // after the entry. At 35 both hold, and the check below lets successor_first win.
        bool successor_first = seen.size() % 5 == 0, successor_after = seen.size() % 7 == 0;
        if (e->next && successor_first) {
            htab_remove(tb, next.data(), static_cast<uint32_t>(next.size()));
            seen.insert(next);
        }
        htab_remove(tb, k.data(), static_cast<uint32_t>(k.size()));
        if (!next.empty() && successor_after && !successor_first) {
            htab_remove(tb, next.data(), static_cast<uint32_t>(next.size()));
            seen.insert(next);
        }
    }
    // Equal sets show that the deletions made the walk skip no entry.
    EXPECT_EQ(seen, all);
    EXPECT_EQ(tb->used, 0);
    htab_destroy(tb, 0);
}

TEST(Hash, EmptyKeepsTheBucketVectorAndResetsTheIterator) {
    HASH *tb = htab_create(128);
    for (int i = 0; i < 30; i++) put(tb, "k" + std::to_string(i), str_from_number(i));
    int16_t mask = tb->mask;
    // One step leaves the iterator standing on an entry that htab_empty is about to remove.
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
    // The fixed seed makes each run repeat the same sequence of operations.
    uint32_t seed = 99;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper 16 bits, as the low bits of such a generator repeat after short periods.
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 6000; step++) {
        std::string k = "key" + std::to_string(next(700));
        // About one key in nine gets a NUL and an x, so "key5" and "key5\0x" must stay separate.
        if (next(9) == 0) k += std::string("\0x", 2);
        switch (next(4)) {
        case 0:
        case 1:
            put(tb, k, text(std::to_string(step).c_str()));
            model[k] = std::to_string(step);
            break;
        case 2: {
            STR *gone = htab_remove(tb, k.data(), static_cast<uint32_t>(k.size()));
            // The table must report a removal exactly when the model held the key.
            EXPECT_EQ(gone != nullptr, model.erase(k) == 1) << k;
            break;
        }
        // The iterator is not restarted here, so one walk stretches over the stores and removals
        // of other steps.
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
    for (const auto &k : walk(tb)) seen[k] = str_text(get(tb, k));
    EXPECT_EQ(seen, model);
    int nonempty = 0;
    for (int i = 0; i <= tb->mask; i++) nonempty += tb->buckets[i] != nullptr;
    EXPECT_EQ(tb->used, nonempty);
    htab_destroy(tb, 0);
}

}  // namespace
