// SPDX-License-Identifier: Apache-2.0
/* The process-wide host-name cache of the HTTP client: a fixed two-level
 * (segmented) LRU cache of IPv4 addresses by host name, 32 hash buckets over
 * two rings of 128 entries, guarded by one mutex that is never held while a
 * name is resolved. The cache never resolves anything itself: SocketConnect
 * looks a name up, resolves it on a miss and hands the answer back. Also the
 * do-nothing broken-pipe handler that HttpInit installs. */
#ifndef TGW_SRC_DNCACHE_H
#define TGW_SRC_DNCACHE_H

#include <stdint.h>

/* Entries per level and buckets of the hash table. */
constexpr int kHostCacheLevelSize = 128;
constexpr int kHostCacheBuckets = 32;
/* The longest name that is cached. */
constexpr int32_t kHostCacheMaxName = 255;

/* Creates the lock and empties both levels and all buckets. Called once from
 * HttpInit before any other cache call (again only after hostname_term). */
void hostname_init();
/* Destroys the lock; the tables stay as they are. */
void hostname_term();
/* The cached address of the first length bytes of name (network byte order),
 * or 0 when the name is not cached or longer than 255 bytes. A hit in level 1
 * copies the entry into level 2; a hit in level 2 refreshes it. */
uint32_t hostname_lookup(const char *name, int32_t length);
/* Enters name with address, or refreshes the address and the LRU place of an
 * entry of the same name (in either level). Names longer than 255 bytes are
 * ignored. */
void hostname_add(uint32_t address, const char *name, int32_t length);
/* The broken-pipe handler: does nothing, so a write to a closed connection
 * fails with EPIPE instead of ending the process. */
void tcpconnectdrop(int signal_number);

/* The ELF (PJW) hash over the zero-terminated name's characters taken as
 * signed bytes; the length is not used. Exposed for tests. */
uint32_t namehash(const char *name, int32_t length);

#endif
