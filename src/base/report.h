// SPDX-License-Identifier: Apache-2.0
/* The one way the plug-in reports to the host: a text goes to the session
 * context's error function with its code and to the log at its level, naming
 * the source module and line of the report. Errors (code 2) log at level 1,
 * warnings (code 4), collisions (code 16) and traces (code 64) at level 2.
 * Traces are composed only when the context asks for them (tgw_trace_on), so
 * the arguments of a disabled trace are never evaluated. A null context
 * reports nothing through the error function; the log still gets the line.
 * Values that may hold secrets are masked first with Redacted (base/redact.h):
 *
 *     TGW_TRACE(app, "Redirecting...: %s", Redacted(url, redact_url).text());
 *
 * Each source unit names its module with TGW_LOG_MODULE before using these. */
#ifndef TGW_SRC_BASE_REPORT_H
#define TGW_SRC_BASE_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "base/appdata.h"
#include "base/redact.h"
#include "base/tgwlog.h"

/* Calls the context's error function with its argument, code and text when
 * both the context and its function are present; otherwise does nothing. */
static inline void tgw_report(const AppDataStruct *app, int16_t code, const char *text) {
    if (app != 0 && app->errFunc != 0) app->errFunc(app->errArg, code, text);
}

/* Nonzero when trace texts are to be composed: a context is present and its
 * trace flags have bit 64 set or its log level is 2 or more. */
static inline int tgw_trace_on(const AppDataStruct *app) {
    return app != 0 && ((app->traceFlags & 64) != 0 || app->logLevel >= 2);
}

/* Formats like printf, then sends the text to the error function with code
 * and writes it to the log at level under module and line. cut, when not 0,
 * is the size of the buffer the text is cut to (with its terminator), for
 * messages whose length is fixed; otherwise the whole text goes. */
void tgw_report_line(const AppDataStruct *app, int16_t code, int32_t level, const char *module,
                     int line, size_t cut, const char *format, ...)
    __attribute__((format(printf, 7, 8)));

#define TGW_REPORT(app, code, level, ...) \
    tgw_report_line((app), (code), (level), TGW_LOG_MODULE, __LINE__, 0, __VA_ARGS__)
#define TGW_ERROR(app, ...) TGW_REPORT((app), kTgwMsgError, 1, __VA_ARGS__)
#define TGW_WARNING(app, ...) TGW_REPORT((app), kTgwMsgWarning, 2, __VA_ARGS__)
#define TGW_COLLISION(app, ...) TGW_REPORT((app), kTgwMsgCollision, 2, __VA_ARGS__)
#define TGW_TRACE(app, ...)                                                     \
    do {                                                                        \
        if (tgw_trace_on(app)) TGW_REPORT((app), kTgwMsgTrace, 2, __VA_ARGS__); \
    } while (0)
/* A trace cut to a buffer of cut bytes. */
#define TGW_TRACE_CUT(app, cut, ...)                                                               \
    do {                                                                                           \
        if (tgw_trace_on(app))                                                                     \
            tgw_report_line((app), kTgwMsgTrace, 2, TGW_LOG_MODULE, __LINE__, (cut), __VA_ARGS__); \
    } while (0)

#endif
