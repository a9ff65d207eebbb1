// SPDX-License-Identifier: Apache-2.0
/* CRedirectList: the URLs one request has been sent to while following
 * redirects, kept in a private strings table, so the request loop can tell
 * when a redirect leads back to a URL already visited. One instance per
 * service call, used by one thread. */
#ifndef TGW_SRC_CHTTPPARSER_REDIRECT_H
#define TGW_SRC_CHTTPPARSER_REDIRECT_H

#include "base/appdata.h"
#include "containers/chttpparser_tables.h"

class CRedirectList {
  public:
    CRedirectList();
    /* Destroys the private table and every remembered URL. */
    ~CRedirectList();
    CRedirectList(const CRedirectList &) = delete;
    CRedirectList &operator=(const CRedirectList &) = delete;

    /* Creates the private table. 0 on success, kTableNoMemory when it cannot be
     * allocated, or the table's own non-zero Init result (then reported as
     * "Could not initialize URL tree for redirect", code 2, log level 1). */
    [[nodiscard]] unsigned char Init(const AppDataStruct *app);

    /* 1 when url was seen before by this list; otherwise remembers it and
     * gives 0. A null URL always gives 0. Comparison is exact, byte for byte.
     * A circular URL is traced (code 64, log level 2) under the trace rule. */
    unsigned char IsCircular(const AppDataStruct *app, const char *url);

    CStringsTree *m_urls; /* the visited URLs; null until Init succeeds */
};

#endif
