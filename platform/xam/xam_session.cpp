// SPDX-License-Identifier: Apache-2.0
/* Host sessions of the host-kit stand-in: a session object with its function
 * table and its service record, and the answer to the session information
 * request. The service record is what the kit's other calls receive first;
 * this stand-in keeps the session's name in it. */
#include "xam_session.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

struct GsvRec {
    XamSession *session; /* the session that owns the record */
    char *name;          /* label of the session, never null */
};

namespace {

struct SessionImpl {
    XamSession pub; /* first: the host object as the plug-in sees it */
    GsvRec gsv;
    /* What the information request answers; atomic because a host may set
     * them while another thread opens a plug-in session. */
    std::atomic<uint16_t> messageMask;
    std::atomic<uint16_t> traceMask;
    std::atomic<int16_t> infoStatus;
};

int16_t releaseInfo(XamSessionInfo *result) {
    free(result);
    return 0;
}

const XamInfoOwnerFuncs kInfoOwnerFuncs = {nullptr, nullptr, nullptr, nullptr, releaseInfo};
XamInfoOwner kInfoOwner = {&kInfoOwnerFuncs};

int16_t sessionInfo(XamSession *session, void *request, void **result) {
    if (result != nullptr) *result = nullptr;
    const XamSessionInfoRq *rq = static_cast<const XamSessionInfoRq *>(request);
    if (session == nullptr || rq == nullptr || result == nullptr ||
        rq->size < sizeof(XamSessionInfoRq) || rq->kind != XAM_SESSION_INFO_KIND)
        return kXamBadArgument;
    SessionImpl *s = reinterpret_cast<SessionImpl *>(session);
    int16_t status = s->infoStatus.load(std::memory_order_relaxed);
    if (status != 0) return status;
    XamSessionInfo *info = static_cast<XamSessionInfo *>(calloc(1, sizeof(XamSessionInfo)));
    if (info == nullptr) return kXamNoMemory;
    info->size = sizeof(XamSessionInfo);
    info->version = XAM_VERSION;
    info->messageMask = s->messageMask.load(std::memory_order_relaxed);
    info->traceMask = s->traceMask.load(std::memory_order_relaxed);
    info->owner = &kInfoOwner;
    *result = info;
    return 0;
}

const XamSessionFuncs kSessionFuncs = {nullptr, nullptr, nullptr, sessionInfo};

}  // namespace

extern "C" {

int32_t XamSessionNew(XamSession **out, const char *name) {
    if (out == nullptr) return kXamBadArgument;
    *out = nullptr;
    SessionImpl *s = new (std::nothrow) SessionImpl{};
    if (s == nullptr) return kXamNoMemory;
    s->gsv.name = strdup(name != nullptr ? name : "");
    if (s->gsv.name == nullptr) {
        delete s;
        return kXamNoMemory;
    }
    s->pub.funcs = &kSessionFuncs;
    s->gsv.session = &s->pub;
    *out = &s->pub;
    return 0;
}

void XamSessionFree(XamSession *session) {
    if (session == nullptr) return;
    SessionImpl *s = reinterpret_cast<SessionImpl *>(session);
    free(s->gsv.name);
    delete s;
}

void XamSessionSetInfo(XamSession *session, uint16_t messageMask, uint16_t traceMask,
                       int16_t status) {
    if (session == nullptr) return;
    SessionImpl *s = reinterpret_cast<SessionImpl *>(session);
    s->messageMask.store(messageMask, std::memory_order_relaxed);
    s->traceMask.store(traceMask, std::memory_order_relaxed);
    s->infoStatus.store(status, std::memory_order_relaxed);
}

GsvRec *XamSessionGetGsv(XamSession *session, int32_t flags) {
    (void)flags;
    if (session == nullptr) return nullptr;
    return &reinterpret_cast<SessionImpl *>(session)->gsv;
}

const char *XamGsvName(GsvRec *gsv) {
    return gsv != nullptr && gsv->name != nullptr ? gsv->name : "";
}

}  // extern "C"
