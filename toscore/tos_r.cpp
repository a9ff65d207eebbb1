// SPDX-License-Identifier: Apache-2.0
/* Time wrappers of the portability layer over the reentrant C library forms;
 * both write only into caller storage. */
#include <time.h>

#include "toscore/tos.h"

extern "C" {

char *tos_asctime(const struct tm *tm, char *buf) {
    /* asctime_r writes at most 26 bytes and refuses (null) a time whose text
     * would not fit, such as a year past 9999; the buffer then holds the
     * empty text rather than stale bytes. */
    if (buf == nullptr) return nullptr;
    if (tm == nullptr || asctime_r(tm, buf) == nullptr) buf[0] = '\0';
    return buf;
}

struct tm *tos_gmtime(const time_t *t, struct tm *out) {
    if (t == nullptr || out == nullptr) return nullptr;
    return gmtime_r(t, out);
}

}  // extern "C"
