/* Reporting to the host through the session context: the error function of an
 * AppDataStruct and the trace rule. A null context reports nothing through the
 * error function and asks for no trace texts; log lines that depend only on
 * the diagnostics level are the caller's business (TGW_LOG). */
#ifndef TGW_SRC_TGWREPORT_H
#define TGW_SRC_TGWREPORT_H

#include <stdint.h>

#include "base/appdata.h"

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

#endif
