// SPDX-License-Identifier: Apache-2.0
/* The plug-in's one way of writing a log entry on channel 4. The level test
 * comes first, so a disabled entry costs one load and formats nothing; the
 * library's lock then covers the formatting and the write, because the text
 * of diagLogPrintf lives in the library's storage until TDiagUnlock. Each
 * source unit names its module with TGW_LOG_MODULE before using TGW_LOG. */
#ifndef TGW_SRC_TGWLOG_H
#define TGW_SRC_TGWLOG_H

#include <stdint.h>
#include <string.h>

#include "tdiag.h"

/* The current diagnostics level: the 32-bit word at byte 112 of gDiagInfo.
 * Read atomically (relaxed), since TDiagSetLogLevel may change it while
 * other threads log; the library keeps the word aligned. */
static inline int32_t tgw_diag_level(void) {
    return __atomic_load_n((const int32_t *)(gDiagInfo + TDIAG_LEVEL_OFFSET), __ATOMIC_RELAXED);
}

/* Writes an already formatted text as one log entry of module and line. */
static inline void tgw_log_text(int32_t level, const char *module, int line, const char *text) {
    if (tgw_diag_level() >= level) {
        TDiagLock();
        const char *entry = diagLogPrintf("%s", text);
        TDiagLogEx(TDIAG_CHANNEL_TGW, level, module, line, entry);
        TDiagUnlock();
    }
}

#define TGW_LOG(level, ...)                                                                  \
    do {                                                                                     \
        if (tgw_diag_level() >= (level)) {                                                   \
            TDiagLock();                                                                     \
            const char *tgw_log_text_ = diagLogPrintf(__VA_ARGS__);                          \
            TDiagLogEx(TDIAG_CHANNEL_TGW, (level), TGW_LOG_MODULE, __LINE__, tgw_log_text_); \
            TDiagUnlock();                                                                   \
        }                                                                                    \
    } while (0)

#endif
