// SPDX-License-Identifier: Apache-2.0
/* Growable byte buffers: storage from the Tos heap, growth by tripling, and a
 * zero byte kept after the content so that text in a buffer is a string. */
#include "http/buffer.h"

#include <string.h>

#include <climits>

#include "toscore/tos.h"

growable_buffer *create_buffer(int32_t init_size) {
    if (init_size < 1) return nullptr;
    auto *buffer = static_cast<growable_buffer *>(TosHeapAlloc(nullptr, sizeof(growable_buffer)));
    if (buffer == nullptr) return nullptr;
    buffer->data = static_cast<char *>(TosHeapAlloc(nullptr, init_size));
    if (buffer->data == nullptr) {
        TosHeapFree(nullptr, buffer);
        return nullptr;
    }
    buffer->length = 0;
    buffer->size = init_size;
    buffer->init_size = init_size;
    return buffer;
}

int32_t increase_buffer(growable_buffer *buffer, int32_t extra) {
    if (buffer == nullptr || extra < 0) return -1;
    /* The size is a signed 32-bit count: refuse growth past its range rather
     * than wrap into a small allocation that the next copy would overrun. */
    if (extra > INT32_MAX - buffer->size) return -1;
    int32_t wanted = buffer->size + extra;
    auto *data = static_cast<char *>(TosHeapRealloc(nullptr, buffer->data, wanted));
    if (data == nullptr) return -1;
    buffer->data = data;
    buffer->size = wanted;
    return 0;
}

int32_t grow_buffer(growable_buffer *buffer) {
    if (buffer == nullptr) return -1;
    return increase_buffer(buffer, buffer->init_size);
}

void shrink_buffer(growable_buffer *buffer) {
    if (buffer == nullptr) return;
    buffer->length = 0;
    if (buffer->size != buffer->init_size) {
        /* Allocate first, so that a failure leaves a usable (larger) buffer
         * rather than a record without storage. */
        auto *fresh = static_cast<char *>(TosHeapAlloc(nullptr, buffer->init_size));
        if (fresh != nullptr) {
            TosHeapFree(nullptr, buffer->data);
            buffer->data = fresh;
            buffer->size = buffer->init_size;
        }
    }
}

void free_buffer(growable_buffer *buffer) {
    if (buffer == nullptr) return;
    TosHeapFree(nullptr, buffer->data);
    TosHeapFree(nullptr, buffer);
}

int32_t reserve_buffer(growable_buffer *buffer, int32_t count) {
    if (buffer == nullptr || buffer->data == nullptr || count < 0) return -1;
    if (count > kHttpMaxBufferLength - buffer->length) return -1;
    const int32_t needed = buffer->length + count + 1;
    if (needed <= buffer->size) return 0;
    /* Work out the final size first and grow once: each step adds twice the
     * current size, i.e. the size triples; near the 32-bit range the last
     * step stops at its end, which still holds what is needed. */
    int64_t size = buffer->size > 0 ? buffer->size : 1;
    while (size < needed)
        size *= 3;
    if (size > INT32_MAX) size = INT32_MAX;
    return increase_buffer(buffer, static_cast<int32_t>(size) - buffer->size);
}

int32_t reserve_exact_buffer(growable_buffer *buffer, int32_t count) {
    if (buffer == nullptr || buffer->data == nullptr || count < 0) return -1;
    if (count > kHttpMaxBufferLength - buffer->length) return -1;
    const int32_t needed = buffer->length + count + 1;
    if (needed <= buffer->size) return 0;
    return increase_buffer(buffer, needed - buffer->size);
}

int32_t add_buffer(growable_buffer *buffer, const void *bytes, int32_t count) {
    if (count < 1) return 0;
    if (bytes == nullptr || reserve_buffer(buffer, count) != 0) return -1;
    memcpy(buffer->data + buffer->length, bytes, static_cast<size_t>(count));
    buffer->length += count;
    buffer->data[buffer->length] = '\0';
    return 0;
}
