/* Host sessions of the host-kit stand-in: a session object with its function
 * table and its service record. The service record is what the kit's other
 * calls receive first; this stand-in keeps the session's name in it. */
#include "xam_session.h"

#include <stdlib.h>
#include <string.h>

struct GsvRec {
    XamSession *session; /* the session that owns the record */
    char *name;          /* label of the session, never null */
};

namespace {

struct SessionImpl {
    XamSession pub; /* first: the host object as the plug-in sees it */
    GsvRec gsv;
};

/* The information request belongs to a later part of the stand-in. */
int16_t sessionInfoNotServed(XamSession *, void *, void **result) {
    if (result != nullptr) *result = nullptr;
    return kXamFailed;
}

const XamSessionFuncs kSessionFuncs = {nullptr, nullptr, nullptr, sessionInfoNotServed};

}  // namespace

extern "C" {

int32_t XamSessionNew(XamSession **out, const char *name) {
    if (out == nullptr) return kXamBadArgument;
    *out = nullptr;
    SessionImpl *s = static_cast<SessionImpl *>(calloc(1, sizeof(SessionImpl)));
    if (s == nullptr) return kXamNoMemory;
    s->gsv.name = strdup(name != nullptr ? name : "");
    if (s->gsv.name == nullptr) {
        free(s);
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
    free(s);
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
