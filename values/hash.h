// HASH: chained hash table of STR values keyed by byte strings. The same
// record serves every % variable (doubling, 128 hashed key bytes) and every
// package's symbol table (128 fixed buckets chosen by the first byte).
#pragma once
#include <cstdint>
#include "values/str.h"

struct STR;
struct SPAT;
struct HASH_INDEX;

struct HASH_ENTRY {
    HASH_ENTRY *next;
    char *key;       // the table's own copy of the key, NUL added; it
                     // follows the entry in the same block
    STR *value;      // owned by the table
    int16_t hash;    // the key's full hash
    int16_t keylen;
    HASH_ENTRY *prev;  // previous entry of the chain; none at the head
};

struct HASH {
    HASH_ENTRY **buckets;   // mask + 1 chain heads; none until first needed
    int16_t mask;
    int16_t split_at;       // the table doubles when used exceeds it
    int16_t used;           // non-empty buckets
    int16_t iter_bucket;    // -1 when the iterator is reset
    HASH_ENTRY *iter_entry;
    // When the entry the iterator stands on is removed, the next step goes
    // on from its successor, kept here, instead of reading the freed entry.
    HASH_ENTRY *iter_resume;
    uint8_t iter_removed;
    SPAT *patterns;         // package tables: the package's pattern list
    char *pkg_name;         // package tables: the package's name
    uint8_t coeff_count;    // 0: package table; else leading key bytes hashed
    uint32_t entries;       // entries in all chains
    // Lookup index over the entries, made once chains grow long (a table
    // stops doubling at 8,192 buckets); none for short chains.
    HASH_INDEX *index;
};

// coeff_count 0 makes a package table (128 buckets, never split).
HASH *htab_create(int coeff_count);
STR *htab_get(HASH *tb, const char *key, uint32_t keylen, int lvalue);
int htab_put(HASH *tb, const char *key, uint32_t keylen, STR *value, int16_t hash);
STR *htab_remove(HASH *tb, const char *key, uint32_t keylen);
int16_t htab_iter_start(HASH *tb);
HASH_ENTRY *htab_iter_step(HASH *tb);
char *htab_iter_key(HASH_ENTRY *entry, int32_t *keylen);
STR *htab_iter_value(HASH *tb, HASH_ENTRY *entry);
void htab_entry_release(HASH_ENTRY *entry);
void htab_entry_release_to_temp(HASH_ENTRY *entry);
void htab_empty(HASH *tb, int unused);
void htab_destroy(HASH *tb, int unused);
// The key hash as the table computes it (exposed for tests and callers that
// pass a precomputed hash to htab_put).
int16_t htab_hash_key(const HASH *tb, const char *key, uint32_t keylen);
