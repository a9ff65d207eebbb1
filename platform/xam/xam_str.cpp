// SPDX-License-Identifier: Apache-2.0
/* Host-kit texts and messages: bounded formatting, the reentrant tokenizer,
 * the text hash, messages to the host (stderr or a hook) and the service
 * record's locale. */
#include "xam.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

namespace {

/* The message hook and its argument, replaced as a pair. */
pthread_mutex_t g_hookLock = PTHREAD_MUTEX_INITIALIZER;
XamMessageHook g_hook = nullptr;
void *g_hookArg = nullptr;

}  // namespace

extern "C" {

const char *XamStatusText(int32_t status) {
    switch (status) {
#define XAM_STATUS_CASE(value, name, text) \
    case (value):                          \
        return (text);
        XAM_STATUS_LIST(XAM_STATUS_CASE)
#undef XAM_STATUS_CASE
    }
    return "unknown status";
}

XamLocale *XamGsvLocale(GsvRec *gsv) {
    /* Service records carry no locale of their own yet: every text function
     * works under the plain ASCII rules of the null locale. */
    (void)gsv;
    return nullptr;
}

int32_t STR_sprintf(GsvRec *gsv, char *buffer, int32_t size, const char *format, ...) {
    (void)gsv;
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (format == nullptr) return 0;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, static_cast<size_t>(size), format, ap);
    va_end(ap);
    if (n < 0) {
        /* An encoding error leaves nothing usable: report an empty text. */
        buffer[0] = '\0';
        return 0;
    }
    /* vsnprintf reports the untruncated length; the caller gets what is stored. */
    return n < size ? n : size - 1;
}

char *STR_strtok(GsvRec *gsv, char *text, const char *delimiters, char **save) {
    (void)gsv;
    if (save == nullptr || delimiters == nullptr) return nullptr;
    char *p = text != nullptr ? text : *save;
    if (p == nullptr) return nullptr;
    p += strspn(p, delimiters);
    if (*p == '\0') {
        *save = p;
        return nullptr;
    }
    char *end = p + strcspn(p, delimiters);
    if (*end != '\0') {
        *end = '\0';
        *save = end + 1;
    } else {
        *save = end;
    }
    return p;
}

uint32_t UTL_strhash(GsvRec *gsv, const char *text, int32_t length) {
    (void)gsv;
    if (text == nullptr) return 0;
    size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    /* FNV-1a over the bytes, then a final mix so that the low 16 bits that
     * callers keep depend on every byte. */
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(text[i]);
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

int32_t MSG_message(GsvRec *gsv, int32_t severity, int32_t code, const char *text) {
    (void)gsv;
    if (text == nullptr) text = "";
    pthread_mutex_lock(&g_hookLock);
    XamMessageHook hook = g_hook;
    void *arg = g_hookArg;
    pthread_mutex_unlock(&g_hookLock);
    /* The hook runs outside the lock so that it may itself send messages. */
    if (hook != nullptr) {
        hook(arg, severity, code, text);
    } else {
        /* One call, so that the line reaches the unbuffered stream in one write. */
        fprintf(stderr, "%s\n", text);
    }
    return 0;
}

void MSG_set_hook(XamMessageHook hook, void *arg) {
    pthread_mutex_lock(&g_hookLock);
    g_hook = hook;
    g_hookArg = hook != nullptr ? arg : nullptr;
    pthread_mutex_unlock(&g_hookLock);
}

}  // extern "C"
