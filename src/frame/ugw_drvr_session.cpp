// SPDX-License-Identifier: Apache-2.0
/* ugw_drvr: the collection session. SessionNew copies the host callbacks out
 * of the driver, asks the host session which messages it wants, builds the
 * context, the cookie parser and the configuration, and registers the
 * session's call-status record for dumps; SessionGetInfo hands the host the
 * repositories of the configuration. */
#define TGW_LOG_MODULE "ugw_drvr"
#include <limits.h>
#include <stdlib.h>

#include <new>

#include "base/chars.h"
#include "base/report.h"
#include "base/tgwlog.h"
#include "cookies/chttpparser_parser.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "frame/ugw_drvr_pool.h"
#include "tdiag.h"
#include "toscore/tos.h"
#include "xam_session.h"

namespace {

const char kFilterModeVariable[] = "KELVANE_HTTPGW_FILTER_MODE";
const char kGatewayName[] = "Kelvane HTTP Gateway";
// The first text is the gateway name itself. The count that TgwHttpSessionGetInfo reports must
// match the number of entries here.
const char *const kInfoTexts[2] = {kGatewayName, "Copyright (C) Kelvane. All rights reserved."};

/* The larger of the two message masks of the host session, or 0 when the
 * host does not answer the information request. */
uint16_t hostTraceFlags(XamSession *host) {
    // A host without a function table or without this entry is treated as one that asks for no
    // messages.
    if (host == nullptr || host->funcs == nullptr || host->funcs->sessionInfo == nullptr) return 0;
    XamSessionInfoRq request = {};
    request.size = sizeof request;
    request.version = XAM_VERSION;
    request.kind = XAM_SESSION_INFO_KIND;
    void *answer = nullptr;
    if (host->funcs->sessionInfo(host, &request, &answer) != 0 || answer == nullptr) return 0;
    XamSessionInfo *info = static_cast<XamSessionInfo *>(answer);
    // The masks are compared as numbers, not combined: 4 and 3 give 4, not 7. The value is copied
    // out here because the answer may not be read after the release below.
    uint16_t flags = info->messageMask > info->traceMask ? info->messageMask : info->traceMask;
    if (info->owner != nullptr && info->owner->funcs != nullptr &&
        info->owner->funcs->release != nullptr)
        info->owner->funcs->release(info);
    return flags;
}

}  // namespace

// Reads optional white space, one sign and then decimal digits, stopping at the first other
// character. "  -12x" gives -12, while "abc", "+-5" and an unset variable give 0. Values outside
// the 32-bit range are clamped to its nearest end.
int32_t TgwParseFilterMode(const char *text) {
    if (text == nullptr) return 0;
    while (tgw_is_space(*text))
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        // Stops one past INT32_MAX, since 2147483648 is still needed for a negative INT32_MIN. The
        // value entering each step is at most 2147483648, so the next is at most 21474836489, far
        // inside 64 bits.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) break;
    }
    if (negative) value = -value;
    // "2147483648" ends here as 2147483647, whereas "-2147483648" passes both tests and is
    // returned exactly.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Stores the configuration in the session, where TgwHttpSessionFree later releases it. Whatever
// non-zero code configRead gives, the caller sees kXamBadConfig.
int16_t GetConfiguration(TgwAppSession *session, const TgwSessionNewArg *argument) {
    return configRead(argument, &session->config, session) == 0 ? 0 : kXamBadConfig;
}

// Builds the session in steps, storing each part in it as soon as it exists. A failure after the
// first allocation jumps to fail, where TgwHttpSessionFree releases whatever has been built. On
// failure out stays null.
int16_t TgwHttpSessionNew(void *argumentWord, void **out) {
    if (out != nullptr) *out = nullptr;
    const TgwSessionNewArg *argument = static_cast<const TgwSessionNewArg *>(argumentWord);
    if (argument == nullptr || out == nullptr) return kXamBadArgument;

    TgwAppSession *session =
        static_cast<TgwAppSession *>(TosHeapAlloc(nullptr, sizeof(TgwAppSession)));
    // Nothing exists yet to release, so this failure returns directly instead of going through
    // fail.
    if (session == nullptr) return kXamNoMemory;

    int16_t status = 0;
    session->collection = argument->collection;
    /* Without a driver record the session has no host callbacks. */
    if (const TgwAppDriver *driver = static_cast<const TgwAppDriver *>(argument->driver)) {
        session->collGetInfo = driver->collGetInfo;
        session->collGetInfoFree = driver->collGetInfoFree;
        session->docRead = driver->docRead;
        session->errFunc = driver->errFunc;
        session->errArg = driver->errArg;
    }
    // Zero, also the result for an unset variable, keeps the result-set check on; any other value
    // turns it off.
    session->filterMode = TgwParseFilterMode(getenv(kFilterModeVariable));

    session->callStatus =
        static_cast<TgwCallStatus *>(TosHeapAlloc(nullptr, sizeof(TgwCallStatus)));
    session->context = static_cast<AppDataStruct *>(TosHeapAlloc(nullptr, sizeof(AppDataStruct)));
    AppDataStruct *context = session->context;
    // Both allocations are tested together; if just one succeeded, its pointer is already in the
    // session and is freed at fail.
    if (session->callStatus == nullptr || context == nullptr) {
        status = kXamNoMemory;
        goto fail;
    }

    /* The context has no error function yet: only the log hears of this. */
    if (TDiagRegisterCallback(TDIAG_CHANNEL_TGW, TgwDiagDumpStatus, session->callStatus) != 0)
        TGW_LOG(1, "TDiagRegisterCallback() failed");
    else
        session->statusRegistered = 1;
    TgwDiagSetStatus(kTgwOpSessionNew, 1, nullptr, nullptr, session->callStatus);

    // The host session is optional. Without one, the handle and trace flags keep the values the
    // context was allocated with.
    if (XamSession *host = static_cast<XamSession *>(argument->hostSession)) {
        context->gsv = XamSessionGetGsv(host, 0);
        context->traceFlags = hostTraceFlags(host);
    }
    // From here on the context can deliver messages to the host, which is why the trace message
    // and the error reports come after this point.
    context->errFunc = session->errFunc;
    context->errArg = session->errArg;
    context->logLevel = TDiagGetLogLevel(TDIAG_CHANNEL_TGW);

    TGW_REPORT(context, kTgwMsgTrace, 2,
               "*** TgwHttpSessionNew (Initialize Collection session) ***");
    /* An operator must be able to see why every document passes the check. */
    if (session->filterMode != 0)
        TGW_LOG(1, "%s=%d: every document passes the result-set check unchecked",
                kFilterModeVariable, static_cast<int>(session->filterMode));

    /* Kept in the session at once, so that every failure below releases it. */
    session->cookieParser = new (std::nothrow) CHTTPParser();
    if (session->cookieParser == nullptr) {
        status = kXamNoMemory;
        goto fail;
    }
    // A non-zero code from the parser becomes the status of the whole call, widened from an
    // unsigned byte and so between 1 and 255.
    if (unsigned char rc = session->cookieParser->Init(context, g_pcookieStr)) {
        TGW_ERROR(context, "Failed to initialize Cookie parser");
        status = static_cast<int16_t>(rc);
        goto fail;
    }
    if (GetConfiguration(session, argument) != 0) {
        TGW_ERROR(context, "Failed configuring HTTP gateway");
        status = kXamBadConfig;
        goto fail;
    }
    /* Threads for the checks that may ask several documents at once; they
     * start at the first check. */
    if (const SecurityConfig *security = session->config->security) {
        // With a concurrency of 0 or 1 no pool is made and checkPool stays null. A value of 4
        // makes room for 4 helper threads, besides the thread that calls Run.
        if (security->concurrency > 1) {
            session->checkPool = new (std::nothrow) TgwWorkerPool();
            // The pool is stored in the session before Init runs, so a failed Init still leaves it
            // to be deleted at fail. No thread has started by then, so its destructor has none to
            // join.
            if (session->checkPool == nullptr ||
                session->checkPool->Init(security->concurrency) != 0) {
                status = kXamNoMemory;
                goto fail;
            }
        }
    }

    *out = session;
    TgwDiagSetStatus(kTgwOpSessionNew, 0, nullptr, nullptr, session->callStatus);
    return 0;

fail:
    // The status is held in a local variable because the call below frees the session; its own
    // return value is ignored in favour of the original failure.
    TgwHttpSessionFree(session);
    return status;
}

// Takes down complete sessions as well as those TgwHttpSessionNew gave up half-way, so parts that
// were never made are still null here. No check may be running on the session's pool at this
// point.
int16_t TgwHttpSessionFree(void *sessionWord) {
    TgwAppSession *session = static_cast<TgwAppSession *>(sessionWord);
    if (session == nullptr) return kXamBadArgument;
    TgwDiagSetStatus(kTgwOpSessionFree, 1, nullptr, nullptr, session->callStatus);
    TGW_REPORT(session->context, kTgwMsgTrace, 2,
               "*** TgwHttpSessionFree (Free Collection session) ***");

    // Goes first: once the threads are joined, no helper can still be using the configuration or
    // the parser released next.
    delete session->checkPool; /* joins its threads */
    session->checkPool = nullptr;
    configReadOutFree(session->config);
    session->config = nullptr;
    delete session->cookieParser;
    session->cookieParser = nullptr;
    // The call status and the context outlive the other parts because this record and the error
    // report below still use them.
    TgwDiagSetStatus(kTgwOpSessionFree, 0, nullptr, nullptr, session->callStatus);

    /* A record that never was registered is not unregistered. */
    if (session->statusRegistered &&
        TDiagUnRegisterCallback(TDIAG_CHANNEL_TGW, session->callStatus) != 0)
        TGW_ERROR(session->context, "TDiagUnRegisterCallback() failed");

    // The record is freed only after the attempt to unregister it, and the session last, since it
    // holds the pointers to the other two.
    TosHeapFree(nullptr, session->callStatus);
    TosHeapFree(nullptr, session->context);
    TosHeapFree(nullptr, session);
    return 0;
}

// Hands out a record that the caller returns through TgwHttpSessionGetInfoFree. It borrows the
// name, texts and repositories and owns only its array of repository addresses.
int16_t TgwHttpSessionGetInfo(void *sessionWord, void **out) {
    if (out != nullptr) *out = nullptr;
    TgwAppSession *session = static_cast<TgwAppSession *>(sessionWord);
    if (session == nullptr || out == nullptr) return kXamBadArgument;
    TgwDiagSetStatus(kTgwOpSessionGetInfo, 1, nullptr, nullptr, session->callStatus);

    int16_t status = 0;
    TgwSessionInfoRec *info =
        static_cast<TgwSessionInfoRec *>(TosHeapAlloc(nullptr, sizeof(TgwSessionInfoRec)));
    const TgwHttpConfig *config = session->config;
    if (info == nullptr) {
        status = kXamNoMemory;
    } else {
        info->name = kGatewayName;
        info->versionMajor = 3;
        info->versionMinor = 0;
        info->textCount = 2;
        info->texts = kInfoTexts;
        // Kept so that the free method can find the call status, which means the record must be
        // freed before its session.
        info->session = session;
        // A configuration without repositories isn't an error: the record goes out without an
        // address array.
        if (config != nullptr && config->repositoryCount != 0 && config->repositories != nullptr) {
            const uint16_t count = config->repositoryCount;
            // The 16-bit count keeps the size within the signed 32-bit argument: 65535 addresses
            // of 8 bytes take 524280 bytes.
            info->repositories = static_cast<TgwHttpRepository **>(
                TosHeapAlloc(nullptr, static_cast<int32_t>(count * sizeof(TgwHttpRepository *))));
            // A record without its repositories is not handed out: it is dropped, and the caller
            // gets kXamNoMemory with out still null.
            if (info->repositories == nullptr) {
                TosHeapFree(nullptr, info);
                info = nullptr;
                status = kXamNoMemory;
            } else {
                /* The records stay the configuration's; only their addresses are copied. */
                for (uint16_t i = 0; i < count; i++)
                    info->repositories[i] = config->repositories[i];
                info->repositoryCount = count;
            }
        }
    }
    if (info != nullptr) *out = info;
    TgwDiagSetStatus(kTgwOpSessionGetInfo, 0, nullptr, nullptr, session->callStatus);
    return status;
}

int16_t TgwHttpSessionGetInfoFree(void *record) {
    TgwSessionInfoRec *info = static_cast<TgwSessionInfoRec *>(record);
    if (info == nullptr) return 0;
    // Fetched before the record is freed, because the closing entry is written afterwards.
    TgwCallStatus *callStatus = info->session != nullptr
                                    ? static_cast<TgwAppSession *>(info->session)->callStatus
                                    : nullptr;
    TgwDiagSetStatus(kTgwOpSessionGetInfoFree, 1, nullptr, nullptr, callStatus);
    // Frees just the array of addresses. The repositories it points to belong to the configuration
    // and go with the session.
    TosHeapFree(nullptr, info->repositories);
    TosHeapFree(nullptr, info);
    TgwDiagSetStatus(kTgwOpSessionGetInfoFree, 0, nullptr, nullptr, callStatus);
    return 0;
}
