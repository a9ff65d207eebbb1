// SPDX-License-Identifier: Apache-2.0
/* ugw_drvr: the driver record of the gateway (the session record is in
 * config/ugw_session.h, below every gateway folder) and the state that
 * all drivers of the process share: the driver count and the two interned
 * tables that the first DriverNew sets up and the last DriverFree tears down. */
#ifndef TGW_SRC_UGW_DRVR_H
#define TGW_SRC_UGW_DRVR_H

#include <stdint.h>

#include "base/appdata.h"
#include "config/ugw_session.h"
#include "frame/tgwdiag.h"
#include "tgwhttp/config.h"
#include "tgwhttp/http.h"

extern "C" {

/* One per DriverNew, owned by the host until DriverFree. Each field is the
 * value of its attribute key, or null when the host did not give it. */
typedef struct TgwAppDriver {
    void *collGetInfo;     /* "CollGetInfo": fetches a collection information record */
    void *collGetInfoFree; /* "CollGetInfoFree": releases such a record */
    void *docRead;         /* "TgwDocRead": the host's document-read callback */
    TgwErrFunc errFunc;    /* "ERRFUNC": the host's message callback; required */
    void *errArg;          /* "ERRARG": first argument of every errFunc call */
} TgwAppDriver;

}  // extern "C"

/* Drivers created successfully and not yet released; 0 at load. Read and
 * written without a lock: driver methods never run beside other methods. */
extern int32_t globalCount;

/* ---- Session (ugw_drvr_session.cpp) ---- */

/* Reads the configuration that argument names into session->config with
 * configRead. 0, or kXamBadConfig when that fails (whatever its reason). */
int16_t GetConfiguration(TgwAppSession *session, const TgwSessionNewArg *argument);

/* Reads a filter mode the way the environment variable is read: optional
 * leading blanks and sign, then decimal digits; no digits (or null) gives 0;
 * values beyond 32 bits are clamped. */
int32_t TgwParseFilterMode(const char *text);

/* For tests: replaces the HTTP library set-up that the first DriverNew calls
 * (null restores HttpInit), so that its failure path can be exercised. */
void TgwDrvrSetHttpInit(HttpError (*init)(void));

#endif
