// SPDX-License-Identifier: Apache-2.0
/* ugw_drvr: the driver lifecycle. DriverNew keeps the host's callbacks in a
 * driver record; the first driver of the process also sets up what all
 * sessions share (diagnostics, the HTTP client library, the interned cookie
 * strings and the ACL table), and the last DriverFree tears it down again.
 * The count and the table pointers are process-wide and unlocked: the host
 * never runs driver methods beside any other method. */
#define TGW_LOG_MODULE "ugw_drvr"
#include "frame/ugw_drvr.h"

#include <stdio.h>

#include <new>

#include "base/session.h"
#include "containers/chttpparser_tables.h"
#include "frame/methods.h"
#include "tdiag.h"
#include "base/tgwlog.h"
#include "base/report.h"
#include "toscore/tos.h"

int32_t globalCount = 0;
CStringsTree *g_pcookieStr = nullptr;
CACLTree *g_pAclTree = nullptr;

namespace {

/* What DriverNew allocates: the host's driver record and whether this
 * driver was counted, so that releasing a driver whose set-up failed leaves
 * the count alone. */
struct DriverBlock {
    TgwAppDriver driver;
    bool counted;
};

HttpError (*g_httpInit)(void) = HttpInit;

template <typename T>
T attributeValue(void *value) {
    return reinterpret_cast<T>(value);
}

/* The first driver's set-up of the shared state; 0 or the failure status. */
int16_t setUpProcess(const AppDataStruct *context) {
    TDiagInitRec init = {};
    if (TDiagPkgInitEx(&init) != 0) fputs("TDiagPkgInit() failed\n", stdout);
    if (TDiagSetLogDir(TDIAG_CHANNEL_TGW, "tgwhttp") != 0)
        fputs("TDiagSetLogDir() failed\n", stdout);

    if (g_httpInit() != HttpErrNone) {
        TGW_ERROR(context, "Http Init failed");
        return kXamHttpSetUp;
    }

    /* Tables left by an earlier set-up that failed are replaced, not leaked;
     * with the count at 0 no session can hold them. */
    delete g_pcookieStr;
    delete g_pAclTree;
    g_pcookieStr = new (std::nothrow) CStringsTree();
    g_pAclTree = new (std::nothrow) CACLTree();
    if (g_pcookieStr == nullptr || g_pAclTree == nullptr) return kXamNoMemory;

    unsigned char rc = g_pcookieStr->Init(nullptr);
    if (rc != kTableOk) {
        TGW_ERROR(context, "Could not initialize global cookie strings");
        return static_cast<int16_t>(static_cast<signed char>(rc));
    }
    rc = g_pAclTree->Init(nullptr);
    if (rc != kTableOk) {
        TGW_ERROR(context, "Could not initialize global acl lookup table");
        return static_cast<int16_t>(static_cast<signed char>(rc));
    }
    globalCount = 1;
    return 0;
}

}  // namespace

bool tgw_session_auto_login(const TgwAppSession *session) {
    return session != nullptr && session->config != nullptr && session->config->autoLogin != 0;
}

void TgwDrvrSetHttpInit(HttpError (*init)(void)) {
    g_httpInit = init != nullptr ? init : HttpInit;
}

int16_t TgwHttpDriverNew(void **out, void *, void *, const XamAttrPair *attributes) {
    DriverBlock *block = static_cast<DriverBlock *>(TosHeapAlloc(nullptr, sizeof(DriverBlock)));
    if (block == nullptr) return kXamNoMemory;
    AppDataStruct *context =
        static_cast<AppDataStruct *>(TosHeapAlloc(nullptr, sizeof(AppDataStruct)));
    if (context == nullptr) {
        TosHeapFree(nullptr, block);
        return kXamNoMemory;
    }

    TgwAppDriver *driver = &block->driver;
    for (const XamAttrPair *a = attributes; a != nullptr && a->key != nullptr; a++) {
        if (TosStrCmp(a->key, "ERRFUNC") == 0)
            driver->errFunc = attributeValue<TgwErrFunc>(a->value);
        else if (TosStrCmp(a->key, "ERRARG") == 0)
            driver->errArg = a->value;
        else if (TosStrCmp(a->key, "CollGetInfo") == 0)
            driver->collGetInfo = a->value;
        else if (TosStrCmp(a->key, "CollGetInfoFree") == 0)
            driver->collGetInfoFree = a->value;
        else if (TosStrCmp(a->key, "TgwDocRead") == 0)
            driver->docRead = a->value;
    }

    int16_t status = 0;
    if (driver->errFunc == nullptr || out == nullptr) {
        TosHeapFree(nullptr, block);
        status = kXamBadArgument;
    } else {
        *out = driver;
        context->errFunc = driver->errFunc;
        context->errArg = driver->errArg;
        if (globalCount != 0) {
            globalCount++;
        } else {
            status = setUpProcess(context);
        }
        block->counted = status == 0;
    }
    TosHeapFree(nullptr, context);
    return status;
}

int16_t TgwHttpDriverFree(void *driver) {
    if (driver == nullptr) return 0;
    DriverBlock *block = reinterpret_cast<DriverBlock *>(driver);
    bool counted = block->counted;
    TosHeapFree(nullptr, block);
    /* A driver whose DriverNew failed was never counted. */
    if (!counted || globalCount <= 0) return 0;
    if (--globalCount != 0) return 0;

    HttpTerm();
    delete g_pcookieStr;
    g_pcookieStr = nullptr;
    delete g_pAclTree;
    g_pAclTree = nullptr;
    TDiagPkgTerm();
    return 0;
}
