/* Reports of the cookie units, written as macros so that each log line
 * carries the line of the report itself. Errors (code 2) log at level 1,
 * warnings (code 4) and traces (code 64) at level 2; callers apply the trace
 * rule to traces. Include after defining TGW_LOG_MODULE. */
#ifndef TGW_SRC_CHTTPPARSER_REPORT_H
#define TGW_SRC_CHTTPPARSER_REPORT_H

#include "base/tgwlog.h"
#include "base/tgwreport.h"

#define COOKIE_ERROR(app, text)                  \
    do {                                         \
        tgw_report((app), kTgwMsgError, (text)); \
        TGW_LOG(1, "%s", (text));                \
    } while (0)
#define COOKIE_WARNING(app, text)                  \
    do {                                           \
        tgw_report((app), kTgwMsgWarning, (text)); \
        TGW_LOG(2, "%s", (text));                  \
    } while (0)
#define COOKIE_TRACE(app, text)                  \
    do {                                         \
        tgw_report((app), kTgwMsgTrace, (text)); \
        TGW_LOG(2, "%s", (text));                \
    } while (0)

#endif
