// Hash tables: a vector of chain heads, new entries inserted at the head of
// their chain. A general table starts with 8 buckets and doubles whenever
// more than 80 % of its buckets are non-empty, up to 8,192 buckets; the
// stored 16-bit hash means doubling never rehashes a key. A package table
// has 128 buckets and never doubles: a name always sits in the bucket of its
// first byte (AND 127), which `reset` and the single-use report rely on.
// The one iterator survives the removal of the entry it stands on: the
// removal leaves it the successor to resume from.
//
// The chains alone decide the order of `keys`, `values` and `each`, so they
// are kept exactly so at any size. Past 8,192 buckets they grow with the
// number of keys, and a 16-bit hash cannot tell more than 65,536 keys apart
// anyway; so once a table holds more than two entries a bucket it also gets
// an index: open addressing over a 64-bit hash of the whole key, mapping
// the key to its entry. Every insert and removal keeps it in step; doubling
// moves no entry in memory, so it leaves the index alone.
#include "values/hash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "values/array.h"
#include "values/check.h"
#include "values/mem.h"
#include "values/narrow.h"
#include "values/str.h"

struct HASH_INDEX_SLOT {
    HASH_ENTRY *entry;  // none: a free slot
    uint64_t hash;      // index_hash of the entry's key
};

// Linear probing over a power-of-two number of slots, at most half full, so
// a probe sequence ends at a free slot soon; removal shifts the following
// slots back, so there are no tombstones.
struct HASH_INDEX {
    HASH_INDEX_SLOT *slots;
    uint32_t mask;
    uint32_t count;
};

namespace {

constexpr signed char kCoefficients[16] = {61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1};
constexpr int kMaxBuckets = 8192;        // the doubled vector would reach 64 KB
constexpr int kPackageBuckets = 128;
constexpr uint32_t kIndexAfter = 2;      // entries per bucket beyond which the index is made
constexpr uint32_t kIndexMinSlots = 64;

int sbyte(const char *key, long i) { return static_cast<signed char>(key[i]); }

// For a run of r key bytes (r up to 16, from a multiple of 16): 5**r, and
// the weight of byte j, coefficient j times 5**(r - j), all modulo 2**32.
struct KEY_WEIGHTS {
    uint32_t power[17];
    uint32_t weight[17][16];
};

constexpr KEY_WEIGHTS key_weights() {
    KEY_WEIGHTS w{};
    w.power[0] = 1;
    for (int r = 1; r <= 16; r++) w.power[r] = w.power[r - 1] * 5u;
    for (int r = 1; r <= 16; r++)
        for (int j = 0; j < r; j++) w.weight[r][j] = static_cast<uint32_t>(kCoefficients[j]) * w.power[r - j];
    return w;
}
constexpr KEY_WEIGHTS kKeyWeights = key_weights();

uint32_t weighed(const char *bytes, const uint32_t *weight, uint32_t r) {
    uint32_t sum = 0;
    for (uint32_t j = 0; j < r; j++) sum += static_cast<uint32_t>(sbyte(bytes, j)) * weight[j];
    return sum;
}

// The same for fewer than 16 bytes, one independent product a byte.
inline uint32_t weighed_tail(const char *b, uint32_t r) {
    const uint32_t *w = kKeyWeights.weight[r];
    uint32_t sum = 0;
    switch (r) {
#define VOSK_TERM(j) \
    case (j) + 1: sum += static_cast<uint32_t>(sbyte(b, (j))) * w[(j)]; [[fallthrough]];
        VOSK_TERM(14) VOSK_TERM(13) VOSK_TERM(12) VOSK_TERM(11) VOSK_TERM(10) VOSK_TERM(9) VOSK_TERM(8)
        VOSK_TERM(7) VOSK_TERM(6) VOSK_TERM(5) VOSK_TERM(4) VOSK_TERM(3) VOSK_TERM(2) VOSK_TERM(1)
#undef VOSK_TERM
    case 1: sum += static_cast<uint32_t>(sbyte(b, 0)) * w[0]; break;
    default: break;
    }
    return sum;
}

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

uint64_t load64(const char *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

uint32_t load32(const char *p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Short keys, the common ones, are compared in two overlapping loads.
inline bool same_bytes(const char *a, const char *b, uint32_t n) {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        return load64(a) == load64(b) && load64(a + n - 8) == load64(b + n - 8);
    }
    if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

bool same_key(const HASH_ENTRY *e, const char *key, uint32_t keylen) {
    return static_cast<uint16_t>(e->keylen) == keylen && same_bytes(e->key, key, keylen);
}

inline int16_t key_hash(const HASH *tb, const char *key, uint32_t keylen) {
    if (tb->coeff_count == 0) {
        int k0 = keylen > 0 ? sbyte(key, 0) : 0;
        int k1 = keylen > 1 ? sbyte(key, 1) : 0;  // a one-byte key's NUL
        int kl = keylen > 0 ? sbyte(key, keylen - 1) : 0;
        return int16_of(k0 + 128 * k1 + 128 * kl);
    }
    // Sums and products taken modulo 2**32 agree with 16-bit ones in their
    // low 16 bits, so the wrap is taken once, at the end. Byte by byte the
    // hash is h = (h + byte * coefficient) * 5; a run of r bytes so adds up
    // to h * 5**r plus each byte times its weight, independent products.
    uint32_t n = keylen < tb->coeff_count ? keylen : tb->coeff_count;
    uint32_t h = 0;
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) h = h * kKeyWeights.power[16] + weighed(key + i, kKeyWeights.weight[16], 16);
    if (uint32_t r = n - i) h = h * kKeyWeights.power[r] + weighed_tail(key + i, r);
    return int16_of(h);
}

inline HASH_ENTRY *chain_find(HASH *tb, const char *key, uint32_t keylen, int16_t hash) {
    for (HASH_ENTRY *e = tb->buckets[hash & tb->mask]; e; e = e->next)
        if (e->hash == hash && same_key(e, key, keylen)) return e;
    return nullptr;
}

// The index's own hash: every byte of the key, eight at a time; the last
// one to seven bytes are read as two overlapping pieces, not byte by byte.
inline uint64_t index_hash(const char *key, uint32_t keylen) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = (keylen + 1) * kMul;
    uint32_t i = 0;
    for (; i + 8 <= keylen; i += 8) {
        h = (h ^ load64(key + i)) * kMul;
        h ^= h >> 31;
    }
    uint32_t rest = keylen - i;
    if (rest) {
        const char *t = key + i;
        uint64_t w;
        if (rest >= 4) w = uint64_t{load32(t)} << 32 | load32(t + rest - 4);
        else w = static_cast<uint64_t>(static_cast<uint8_t>(t[0])) << 16 |
                 static_cast<uint64_t>(static_cast<uint8_t>(t[rest / 2])) << 8 | static_cast<uint8_t>(t[rest - 1]);
        h = (h ^ w) * kMul;
        h ^= h >> 31;
    }
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

// The slot holding the key, or the free slot where it would go.
inline uint32_t index_slot(const HASH_INDEX *ix, const char *key, uint32_t keylen, uint64_t ih) {
    uint32_t i = static_cast<uint32_t>(ih) & ix->mask;
    for (;; i = (i + 1) & ix->mask) {
        const HASH_INDEX_SLOT &sl = ix->slots[i];
        if (!sl.entry || (sl.hash == ih && same_key(sl.entry, key, keylen))) return i;
    }
}

void index_grow(HASH_INDEX *ix, uint32_t slots) {
    HASH_INDEX_SLOT *old = ix->slots;
    uint32_t old_count = old ? ix->mask + 1 : 0;
    ix->slots = static_cast<HASH_INDEX_SLOT *>(mem_calloc(slots, sizeof(HASH_INDEX_SLOT)));
    ix->mask = slots - 1;
    for (uint32_t k = 0; k < old_count; k++) {
        if (!old[k].entry) continue;
        uint32_t i = static_cast<uint32_t>(old[k].hash) & ix->mask;
        while (ix->slots[i].entry) i = (i + 1) & ix->mask;
        ix->slots[i] = old[k];
    }
    std::free(old);
}

// Adds an entry known to be absent.
void index_add(HASH_INDEX *ix, HASH_ENTRY *e, uint64_t ih) {
    if (2 * (static_cast<uint64_t>(ix->count) + 1) > ix->mask + 1ull) index_grow(ix, 2 * (ix->mask + 1));
    uint32_t i = static_cast<uint32_t>(ih) & ix->mask;
    while (ix->slots[i].entry) i = (i + 1) & ix->mask;
    ix->slots[i] = {e, ih};
    ix->count++;
}

// Empties slot i and moves back each following slot that may no longer be
// reachable from its home slot.
void index_drop(HASH_INDEX *ix, uint32_t i) {
    for (uint32_t j = (i + 1) & ix->mask; ix->slots[j].entry; j = (j + 1) & ix->mask) {
        uint32_t home = static_cast<uint32_t>(ix->slots[j].hash) & ix->mask;
        if (((j - home) & ix->mask) >= ((j - i) & ix->mask)) {
            ix->slots[i] = ix->slots[j];
            i = j;
        }
    }
    ix->slots[i].entry = nullptr;
    ix->count--;
}

void index_free(HASH *tb) {
    if (!tb->index) return;
    std::free(tb->index->slots);
    std::free(tb->index);
    tb->index = nullptr;
}

void index_build(HASH *tb) {
    auto *ix = static_cast<HASH_INDEX *>(mem_calloc(1, sizeof(HASH_INDEX)));
    uint32_t slots = kIndexMinSlots;
    while (slots < 4ull * tb->entries) slots *= 2;
    index_grow(ix, slots);
    for (int b = 0; b <= tb->mask; b++)
        for (HASH_ENTRY *e = tb->buckets[b]; e; e = e->next)
            index_add(ix, e, index_hash(e->key, static_cast<uint16_t>(e->keylen)));
    tb->index = ix;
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
        HASH_ENTRY *kept = nullptr;  // last entry left in bucket i
        while (HASH_ENTRY *e = *link) {
            if ((e->hash & tb->mask) != i) {
                *link = e->next;
                if (*link) (*link)->prev = kept;
                if (!*upper) tb->used++;
                else (*upper)->prev = e;
                e->next = *upper;
                e->prev = nullptr;
                *upper = e;
            } else {
                kept = e;
                link = &e->next;
            }
        }
        if (!tb->buckets[i]) tb->used--;  // everything moved up
    }
    VOSK_ASSERT(tb->used == nonempty_buckets(tb));
}

// Puts a new entry at the head of its chain; the key must be absent. ih is
// the key's index hash when the table has an index.
void insert(HASH *tb, const char *key, uint32_t keylen, STR *value, int16_t hash, uint64_t ih) {
    // One block: the entry, then its key copy.
    auto *e = static_cast<HASH_ENTRY *>(mem_alloc(sizeof(HASH_ENTRY) + keylen + 1));
    e->key = reinterpret_cast<char *>(e + 1);
    if (keylen) std::memcpy(e->key, key, keylen);
    e->key[keylen] = '\0';
    e->value = value;
    e->hash = hash;
    e->keylen = int16_of(keylen);
    HASH_ENTRY **head = &tb->buckets[hash & tb->mask];
    e->next = *head;
    e->prev = nullptr;
    if (*head) (*head)->prev = e;
    *head = e;
    tb->entries++;
    if (tb->index) index_add(tb->index, e, ih);
    else if (tb->entries > kIndexAfter * (tb->mask + 1u)) index_build(tb);
    if (!e->next) {
        tb->used++;
        if (tb->used > tb->split_at) htab_double(tb);
    }
    VOSK_ASSERT(used_in_range(tb));
}

// An lvalue fetch of an absent key: a new value stored under it.
STR *make_value(HASH *tb, const char *key, uint32_t keylen, int16_t hash, uint64_t ih) {
    STR *s = str_alloc(0);
    insert(tb, key, keylen, s, hash, ih);
    return s;
}

void unlink(HASH *tb, HASH_ENTRY *e) {
    if (e->prev) {
        e->prev->next = e->next;
    } else {
        tb->buckets[e->hash & tb->mask] = e->next;
        if (!e->next) tb->used--;
    }
    if (e->next) e->next->prev = e->prev;
    tb->entries--;
    VOSK_ASSERT(used_in_range(tb));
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
    index_free(tb);
    tb->entries = 0;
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

int16_t htab_hash_key(const HASH *tb, const char *key, uint32_t keylen) { return key_hash(tb, key, keylen); }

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

namespace {

// The lookups that are not an index hit, kept out of line so that the hit
// saves no registers and sets up no frame.
[[gnu::noinline]] STR *get_absent(HASH *tb, const char *key, uint32_t keylen, int lvalue, uint64_t ih) {
    return lvalue ? make_value(tb, key, keylen, htab_hash_key(tb, key, keylen), ih) : &str_undef_value;
}

[[gnu::noinline]] STR *get_chain_absent(HASH *tb, const char *key, uint32_t keylen, int lvalue, int16_t hash) {
    if (!lvalue) return &str_undef_value;
    make_buckets(tb);
    return make_value(tb, key, keylen, hash, 0);
}

[[gnu::noinline]] STR *get_by_chain(HASH *tb, const char *key, uint32_t keylen, int lvalue) {
    if (!tb) return &str_undef_value;
    int16_t hash = key_hash(tb, key, keylen);
    if (tb->buckets)
        if (HASH_ENTRY *e = chain_find(tb, key, keylen, hash)) return e->value;
    return get_chain_absent(tb, key, keylen, lvalue, hash);
}

[[gnu::noinline]] STR *get_by_index(HASH *tb, const char *key, uint32_t keylen, int lvalue, uint64_t ih) {
    const HASH_INDEX *ix = tb->index;
    if (HASH_ENTRY *e = ix->slots[index_slot(ix, key, keylen, ih)].entry) return e->value;
    return get_absent(tb, key, keylen, lvalue, ih);
}

}  // namespace

// The hit the index finds first for a key of up to 16 bytes is taken here
// with no call; everything else goes on out of line.
STR *htab_get(HASH *tb, const char *key, uint32_t keylen, int lvalue) {
    if (!tb || !tb->index) return get_by_chain(tb, key, keylen, lvalue);
    const HASH_INDEX *ix = tb->index;
    uint64_t ih = index_hash(key, keylen);
    for (uint32_t i = static_cast<uint32_t>(ih) & ix->mask;; i = (i + 1) & ix->mask) {
        const HASH_INDEX_SLOT &sl = ix->slots[i];
        if (!sl.entry) return get_absent(tb, key, keylen, lvalue, ih);
        if (sl.hash != ih) continue;
        if (keylen <= 16 && same_key(sl.entry, key, keylen)) return sl.entry->value;
        return get_by_index(tb, key, keylen, lvalue, ih);
    }
}

int htab_put(HASH *tb, const char *key, uint32_t keylen, STR *value, int16_t hash) {
    if (!tb) return 0;
    if (hash == 0) hash = htab_hash_key(tb, key, keylen);
    make_buckets(tb);
    HASH_ENTRY *e;
    uint64_t ih = 0;
    if (HASH_INDEX *ix = tb->index) {
        ih = index_hash(key, keylen);
        e = ix->slots[index_slot(ix, key, keylen, ih)].entry;
    } else {
        e = chain_find(tb, key, keylen, hash);
    }
    if (e) {
        if (e->value != value) ary_drop(e->value);
        e->value = value;
        return 1;
    }
    insert(tb, key, keylen, value, hash, ih);
    return 0;
}

STR *htab_remove(HASH *tb, const char *key, uint32_t keylen) {
    if (!tb || !tb->buckets) return nullptr;
    HASH_ENTRY *e;
    if (HASH_INDEX *ix = tb->index) {
        uint32_t i = index_slot(ix, key, keylen, index_hash(key, keylen));
        e = ix->slots[i].entry;
        if (e) index_drop(ix, i);
    } else {
        e = chain_find(tb, key, keylen, htab_hash_key(tb, key, keylen));
    }
    if (!e) return nullptr;
    unlink(tb, e);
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

// The key copy shares the entry's block, so one free releases both.
void htab_entry_release(HASH_ENTRY *entry) {
    if (!entry) return;
    ary_drop(entry->value);
    std::free(entry);
}

void htab_entry_release_to_temp(HASH_ENTRY *entry) {
    if (!entry) return;
    str_make_temp(entry->value);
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
