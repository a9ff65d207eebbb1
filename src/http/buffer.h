// SPDX-License-Identifier: Apache-2.0
/* Growable byte buffers of the HTTP client: requests, reply headers and
 * document bodies. The storage grows by tripling and always keeps a zero byte
 * after the content. The record type growable_buffer is public (tgwhttp/http.h)
 * because a client's downloaded body is one. */
#ifndef TGW_SRC_BUFFER_H
#define TGW_SRC_BUFFER_H

#include <stdint.h>

#include "tgwhttp/http.h"

/* The initial size of every buffer of the HTTP client. */
constexpr int32_t kHttpBufferSize = 16234;
/* Most bytes a buffer holds: its size is a signed 32-bit count and keeps room
 * for the terminating zero byte. A body in memory that would pass it ends the
 * download with HttpErrMaxSize rather than wrap the count. */
constexpr int32_t kHttpMaxBufferLength = INT32_MAX - 1;
/* Most bytes of a reply header (the lines between the status line and the
 * blank line) that the client collects; a server whose header runs on beyond
 * it ends the reply with HttpErrMaxSize, so one reply cannot take unbounded
 * memory. */
constexpr int32_t kHttpMaxHeaderSize = 1048576;

/* A new buffer with init_size zero-filled bytes (length 0), or null when
 * memory is exhausted or init_size is below 1. Free with free_buffer. */
growable_buffer *create_buffer(int32_t init_size);
/* Enlarges the storage by extra bytes, keeping the content. 0, or -1 (buffer
 * unchanged) when memory is exhausted or the size would pass 2^31 - 1. */
[[nodiscard]] int32_t increase_buffer(growable_buffer *buffer, int32_t extra);
/* increase_buffer by init_size. */
[[nodiscard]] int32_t grow_buffer(growable_buffer *buffer);
/* Empties the buffer (length 0); storage that grew is replaced by a new one of
 * init_size bytes (kept as it is when that allocation fails). */
void shrink_buffer(growable_buffer *buffer);
/* Frees the storage and the record; null is ignored. */
void free_buffer(growable_buffer *buffer);
/* Makes room for count more bytes and the zero byte after them, tripling the
 * storage as often as needed (the last step stops at the 32-bit size). 0, or
 * -1 with the buffer unchanged when memory is exhausted or the content would
 * pass kHttpMaxBufferLength. */
[[nodiscard]] int32_t reserve_buffer(growable_buffer *buffer, int32_t count);
/* Makes room for count more bytes and the zero byte in one step of exactly
 * that size when the storage has less (a body whose size is announced takes
 * one allocation and no spare); later growth triples as before. 0, or -1 with
 * the buffer unchanged when memory is exhausted or the content would pass
 * kHttpMaxBufferLength. */
[[nodiscard]] int32_t reserve_exact_buffer(growable_buffer *buffer, int32_t count);
/* Appends count bytes, growing as reserve_buffer does. A count below 1
 * appends nothing. 0, or -1 with the content unchanged when the storage
 * cannot grow. */
[[nodiscard]] int32_t add_buffer(growable_buffer *buffer, const void *bytes, int32_t count);

#endif
