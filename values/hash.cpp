// Hash tables: a vector of chain heads, new entries inserted at the head of
// their chain. A general table starts with 8 buckets and doubles whenever
// more than 80 % of its buckets are non-empty, up to 8,192 buckets; the
// stored 16-bit hash means doubling never rehashes a key. A package table
// has 128 buckets and never doubles: a name always sits in the bucket of its
// first byte (AND 127), which `reset` and the single-use report rely on.
// The one iterator survives the removal of the entry it stands on: the
// removal leaves it the successor to resume from.
#include "values/check.h"
#include "values/hash.h"

#include "values/array.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "values/array.h"
#include "values/mem.h"
#include "values/narrow.h"
#include "values/str.h"

namespace {

// A value a borrower (a local() save) still refers to is handed over to it.
bool value_borrowed(STR *v) { return v && ary_borrowed && ary_borrowed(v); }


constexpr signed char kCoefficients[16] = {61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1};
constexpr int kMaxBuckets = 8192;        // the doubled vector would reach 64 KB
constexpr int kPackageBuckets = 128;

int sbyte(const char *key, long i) { return static_cast<signed char>(key[i]); }

// `used` counts the non-empty buckets, so it never passes their number.
bool used_in_range(const HASH *tb) { return tb->used >= 0 && tb->used <= tb->mask + 1; }

int nonempty_buckets(const HASH *tb) {
    int n = 0;
    for (int i = 0; i <= tb->mask; i++) n += tb->buckets[i] != nullptr;
    return n;
}

void make_buckets(HASH *tb) {
    if (!tb->buckets)
        tb->buckets = static_cast<HASH_ENTRY **>(mem_calloc(tb->mask + 1, sizeof(HASH_ENTRY *)));
}

HASH_ENTRY *find(HASH *tb, const char *key, uint32_t keylen, int16_t hash, HASH_ENTRY ***link_out) {
    HASH_ENTRY **link = &tb->buckets[hash & tb->mask];
    for (HASH_ENTRY *e = *link; e; link = &e->next, e = e->next) {
        if (e->hash == hash && static_cast<uint16_t>(e->keylen) == keylen &&
            std::memcmp(e->key, key, keylen) == 0) {
            if (link_out) *link_out = link;
            return e;
        }
    }
    return nullptr;
}

void htab_double(HASH *tb) {
    int old_count = tb->mask + 1;
    int new_count = old_count * 2;
    void *p = new_count > kMaxBuckets
                  ? nullptr
                  : mem_try_realloc(tb->buckets, static_cast<size_t>(new_count) * sizeof(HASH_ENTRY *));
    if (!p) {
        tb->split_at = int16_of(old_count);  // never again: used cannot exceed it
        return;
    }
    tb->buckets = static_cast<HASH_ENTRY **>(p);
    std::memset(tb->buckets + old_count, 0, static_cast<size_t>(old_count) * sizeof(HASH_ENTRY *));
    tb->mask = int16_of(new_count - 1);
    tb->split_at = int16_of(static_cast<long>(tb->mask) * 80 / 100);
    for (int i = 0; i < old_count; i++) {
        if (!tb->buckets[i]) continue;
        HASH_ENTRY **link = &tb->buckets[i];
        HASH_ENTRY **upper = &tb->buckets[i + old_count];
        while (HASH_ENTRY *e = *link) {
            if ((e->hash & tb->mask) != i) {
                *link = e->next;
                if (!*upper) tb->used++;
                e->next = *upper;
                *upper = e;
            } else {
                link = &e->next;
            }
        }
        if (!tb->buckets[i]) tb->used--;  // everything moved up
    }
    VOSK_ASSERT(tb->used == nonempty_buckets(tb));
}

void iter_reset(HASH *tb) {
    tb->iter_bucket = -1;
    tb->iter_entry = nullptr;
    tb->iter_resume = nullptr;
    tb->iter_removed = 0;
}

// Releases every entry, walking with the iterator and releasing each entry
// only after the step past it.
void release_all(HASH *tb) {
    if (!tb->buckets) return;
    htab_iter_start(tb);
    HASH_ENTRY *e = htab_iter_step(tb);
    while (e) {
        HASH_ENTRY *next = htab_iter_step(tb);
        htab_entry_release(e);
        e = next;
    }
    iter_reset(tb);
}

}  // namespace

int16_t htab_hash_key(const HASH *tb, const char *key, uint32_t keylen) {
    if (tb->coeff_count == 0) {
        int k0 = keylen > 0 ? sbyte(key, 0) : 0;
        int k1 = keylen > 1 ? sbyte(key, 1) : 0;  // a one-byte key's NUL
        int kl = keylen > 0 ? sbyte(key, keylen - 1) : 0;
        return int16_of(k0 + 128 * k1 + 128 * kl);
    }
    uint32_t n = keylen < tb->coeff_count ? keylen : tb->coeff_count;
    int16_t h = 0;
    for (uint32_t i = 0; i < n; i++) {
        h = int16_of(h + sbyte(key, i) * kCoefficients[i % 16]);
        h = int16_of(h * 5);
    }
    return h;
}

HASH *htab_create(int coeff_count) {
    HASH *tb = static_cast<HASH *>(mem_calloc(1, sizeof(HASH)));
    if (coeff_count) {
        tb->mask = 7;
        tb->split_at = 5;
        tb->coeff_count = static_cast<uint8_t>(coeff_count);
    } else {
        tb->mask = kPackageBuckets - 1;
        tb->split_at = kPackageBuckets;
    }
    iter_reset(tb);
    return tb;
}

STR *htab_get(HASH *tb, const char *key, uint32_t keylen, int lvalue) {
    if (!tb) return &str_undef_value;
    if (!tb->buckets) {
        if (!lvalue) return &str_undef_value;
        make_buckets(tb);
    }
    int16_t hash = htab_hash_key(tb, key, keylen);
    if (HASH_ENTRY *e = find(tb, key, keylen, hash, nullptr)) return e->value;
    if (!lvalue) return &str_undef_value;
    STR *s = str_alloc(0);
    htab_put(tb, key, keylen, s, hash);
    return s;
}

int htab_put(HASH *tb, const char *key, uint32_t keylen, STR *value, int16_t hash) {
    if (!tb) return 0;
    if (hash == 0) hash = htab_hash_key(tb, key, keylen);
    make_buckets(tb);
    if (HASH_ENTRY *e = find(tb, key, keylen, hash, nullptr)) {
        if (e->value != value && !value_borrowed(e->value)) str_release(e->value);
        e->value = value;
        return 1;
    }
    auto *e = static_cast<HASH_ENTRY *>(mem_alloc(sizeof(HASH_ENTRY)));
    e->key = static_cast<char *>(mem_alloc(keylen + 1));
    if (keylen) std::memcpy(e->key, key, keylen);
    e->key[keylen] = '\0';
    e->value = value;
    e->hash = hash;
    e->keylen = int16_of(keylen);
    HASH_ENTRY **head = &tb->buckets[hash & tb->mask];
    e->next = *head;
    *head = e;
    if (!e->next) {
        tb->used++;
        if (tb->used > tb->split_at) htab_double(tb);
    }
    VOSK_ASSERT(used_in_range(tb));
    return 0;
}

STR *htab_remove(HASH *tb, const char *key, uint32_t keylen) {
    if (!tb || !tb->buckets) return nullptr;
    int16_t hash = htab_hash_key(tb, key, keylen);
    HASH_ENTRY **link;
    HASH_ENTRY *e = find(tb, key, keylen, hash, &link);
    if (!e) return nullptr;
    bool was_head = link == &tb->buckets[hash & tb->mask];
    *link = e->next;
    if (was_head && !e->next) tb->used--;
    VOSK_ASSERT(used_in_range(tb));
    if (e == tb->iter_entry) {  // the iterator resumes from the successor
        tb->iter_entry = nullptr;
        tb->iter_resume = e->next;
        tb->iter_removed = 1;
    } else if (tb->iter_removed && e == tb->iter_resume) {
        tb->iter_resume = e->next;
    }
    STR *copy = str_temp_copy(e->value);
    htab_entry_release(e);
    return copy;
}

int16_t htab_iter_start(HASH *tb) {
    iter_reset(tb);
    return tb->used;
}

HASH_ENTRY *htab_iter_step(HASH *tb) {
    make_buckets(tb);
    HASH_ENTRY *e;
    if (tb->iter_removed) {
        e = tb->iter_resume;
        tb->iter_removed = 0;
        tb->iter_resume = nullptr;
    } else {
        e = tb->iter_entry ? tb->iter_entry->next : nullptr;
    }
    while (!e) {
        tb->iter_bucket++;
        if (tb->iter_bucket > tb->mask) {
            iter_reset(tb);
            return nullptr;
        }
        e = tb->buckets[tb->iter_bucket];
    }
    tb->iter_entry = e;
    return e;
}

char *htab_iter_key(HASH_ENTRY *entry, int32_t *keylen) {
    *keylen = static_cast<uint16_t>(entry->keylen);
    return entry->key;
}

STR *htab_iter_value(HASH *tb, HASH_ENTRY *entry) { return entry->value; }

void htab_entry_release(HASH_ENTRY *entry) {
    if (!entry) return;
    if (!value_borrowed(entry->value)) str_release(entry->value);
    std::free(entry->key);
    std::free(entry);
}

void htab_entry_release_to_temp(HASH_ENTRY *entry) {
    if (!entry) return;
    if (!value_borrowed(entry->value)) str_make_temp(entry->value);
    std::free(entry->key);
    std::free(entry);
}

void htab_empty(HASH *tb, int unused) {
    if (!tb) return;
    release_all(tb);
    if (tb->buckets) std::memset(tb->buckets, 0, static_cast<size_t>(tb->mask + 1) * sizeof(HASH_ENTRY *));
    tb->used = 0;
}

void htab_destroy(HASH *tb, int unused) {
    if (!tb) return;
    release_all(tb);
    std::free(tb->buckets);
    std::free(tb);
}
