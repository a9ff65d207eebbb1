// SPDX-License-Identifier: Apache-2.0
/* What the layers below the gateway may know of a gateway session. The HTTP
 * client holds the session only as the opaque option it was given and reads
 * one switch through it; the driver unit (frame/ugw_drvr.cpp), which owns the
 * session record, defines the accessor, so no unit below the gateway includes
 * a gateway header. */
#ifndef TGW_SRC_BASE_SESSION_H
#define TGW_SRC_BASE_SESSION_H

struct TgwAppSession;

/* True when session is given, has a gateway configuration and that
 * configuration's autoLogin switch is on; false for null. */
bool tgw_session_auto_login(const TgwAppSession *session);

#endif
