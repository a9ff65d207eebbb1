// SPDX-License-Identifier: Apache-2.0
/* Host-name cache: static storage only, nothing allocated. Level 1 takes every
 * newly resolved name; a name found again while in level 1 gets a copy in
 * level 2, where a burst of one-off names cannot displace it. Each level is a
 * circular LRU ring whose head is its least recently used entry; the entry
 * just before the head is the most recently used one. */
#include "http/dncache.h"

#include <pthread.h>
#include <string.h>

namespace {

/* The two chain pointers of a bucket's circular chain. A bucket head is one of
 * these (first entry, last entry); an empty bucket points to itself in both. */
struct HashLink {
    HashLink *hash_next; /* successor; null while an entry is in no chain */
    HashLink *hash_prev; /* predecessor, or the bucket head */
};

using HashList = HashLink;

/* One cached name; the chain pointers come first. */
struct HostCacheEntry : HashLink {
    uint32_t address;             /* IPv4 address, network byte order */
    uint8_t name_length;          /* bytes of name in use */
    char name[kHostCacheMaxName]; /* the name, not terminated */
    HostCacheEntry **level;       /* &level1_head or &level2_head */
    HostCacheEntry *lru_next;     /* next entry of the level's ring */
    HostCacheEntry *lru_prev;     /* previous entry of the ring */
};

HashList hash_table[kHostCacheBuckets];
HostCacheEntry level1_cache[kHostCacheLevelSize];
HostCacheEntry level2_cache[kHostCacheLevelSize];
HostCacheEntry *level1_head;
HostCacheEntry *level2_head;
pthread_mutex_t dn_lock;

HostCacheEntry *find_entry(const char *name, int32_t length, HashList *bucket) {
    for (HashLink *link = bucket->hash_next; link != bucket; link = link->hash_next) {
        auto *e = static_cast<HostCacheEntry *>(link);
        if (e->name_length == length && memcmp(e->name, name, static_cast<size_t>(length)) == 0)
            return e;
    }
    return nullptr;
}

/* Puts entry at the front of the bucket's chain. */
void add_hash(HostCacheEntry *entry, HashList *bucket) {
    entry->hash_next = bucket->hash_next;
    entry->hash_prev = bucket;
    bucket->hash_next->hash_prev = entry; /* the old first entry, or the head's "last" */
    bucket->hash_next = entry;
}

void remove_hash(HostCacheEntry *entry) {
    if (entry->hash_next == nullptr) return;
    entry->hash_prev->hash_next = entry->hash_next;
    entry->hash_next->hash_prev = entry->hash_prev;
    entry->hash_next = nullptr;
    entry->hash_prev = nullptr;
}

/* Links entry into its ring just before h. */
void add_lru(HostCacheEntry *entry, HostCacheEntry *h) {
    entry->lru_next = h;
    entry->lru_prev = h->lru_prev;
    h->lru_prev->lru_next = entry;
    h->lru_prev = entry;
}

void remove_lru(HostCacheEntry *entry) {
    entry->lru_prev->lru_next = entry->lru_next;
    entry->lru_next->lru_prev = entry->lru_prev;
}

/* Makes entry the most recently used of its level. */
void update_lru(HostCacheEntry *entry) {
    HostCacheEntry **head = entry->level;
    if (*head == entry) {
        /* Advancing the head puts the entry just before it: the MRU place. */
        *head = entry->lru_next;
        return;
    }
    remove_lru(entry);
    add_lru(entry, *head);
}

void store(HostCacheEntry *entry, uint32_t address, const char *name, int32_t length) {
    entry->address = address;
    entry->name_length = static_cast<uint8_t>(length);
    memcpy(entry->name, name, static_cast<size_t>(length));
}

/* On a hit: a level-2 entry is refreshed; a level-1 entry gets a copy in the
 * LRU entry of level 2, put at the front of the bucket so that lookups find
 * the copy first. The level-1 entry itself stays where it is. */
void move_to_level2(HostCacheEntry *entry, HashList *bucket) {
    if (entry->level == &level2_head) {
        update_lru(entry);
        return;
    }
    HostCacheEntry *victim = level2_head;
    level2_head = victim->lru_next;
    remove_hash(victim);
    victim->address = entry->address;
    victim->name_length = entry->name_length;
    memcpy(victim->name, entry->name, entry->name_length);
    add_hash(victim, bucket);
}

void link_level(HostCacheEntry *cache, HostCacheEntry **head) {
    for (int i = 0; i < kHostCacheLevelSize; ++i) {
        HostCacheEntry *e = &cache[i];
        e->hash_next = nullptr;
        e->hash_prev = nullptr;
        e->address = 0;
        e->name_length = 0;
        e->level = head;
        e->lru_next = &cache[(i + 1) % kHostCacheLevelSize];
        e->lru_prev = &cache[(i + kHostCacheLevelSize - 1) % kHostCacheLevelSize];
    }
    *head = &cache[0];
}

}  // namespace

uint32_t namehash(const char *name, int32_t length) {
    (void)length; /* callers pass the string length; the walk stops at the zero byte */
    uint32_t h = 0;
    for (const signed char *p = reinterpret_cast<const signed char *>(name); *p != 0; ++p) {
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(*p));
        uint32_t g = h & 0xF0000000u;
        if (g != 0) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

void hostname_init() {
    pthread_mutex_init(&dn_lock, nullptr);
    link_level(level1_cache, &level1_head);
    link_level(level2_cache, &level2_head);
    for (HashList &bucket : hash_table) {
        bucket.hash_next = &bucket;
        bucket.hash_prev = &bucket;
    }
}

void hostname_term() {
    pthread_mutex_destroy(&dn_lock);
}

uint32_t hostname_lookup(const char *name, int32_t length) {
    if (name == nullptr || length < 0 || length > kHostCacheMaxName) return 0;
    uint32_t address = 0;
    pthread_mutex_lock(&dn_lock);
    HashList *bucket = &hash_table[namehash(name, length) & (kHostCacheBuckets - 1)];
    HostCacheEntry *entry = find_entry(name, length, bucket);
    if (entry != nullptr) {
        move_to_level2(entry, bucket);
        address = entry->address;
    }
    pthread_mutex_unlock(&dn_lock);
    return address;
}

void hostname_add(uint32_t address, const char *name, int32_t length) {
    if (name == nullptr || length < 0 || length > kHostCacheMaxName) return;
    pthread_mutex_lock(&dn_lock);
    HashList *bucket = &hash_table[namehash(name, length) & (kHostCacheBuckets - 1)];
    HostCacheEntry *entry = find_entry(name, length, bucket);
    if (entry != nullptr) {
        entry->address = address;
        update_lru(entry);
    } else {
        entry = level1_head;
        level1_head = entry->lru_next;
        remove_hash(entry);
        store(entry, address, name, length);
        add_hash(entry, bucket);
    }
    pthread_mutex_unlock(&dn_lock);
}

void tcpconnectdrop(int signal_number) {
    (void)signal_number;
}
