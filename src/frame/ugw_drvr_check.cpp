/* ugw_drvr: the result-set check as the host calls it. For each document of
 * a result set the host asks whether the user may see it; the answer is a
 * bit of the host's bitmap. This unit reads the documents' keys from the
 * index, sets the bits and keeps the limit; whether one document passes is
 * the security unit's decision (TgwSecDocumentPasses). */
#define TGW_LOG_MODULE "ugw_drvr"
#include "base/report.h"
#include "config/ugw_xam.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "security/ugw_sec.h"
#include "xam_args.h"

namespace {

const char *const kKeyField[1] = {"XamTgwKey"};

}  // namespace

int16_t TgwHttpSecurityCheckDocs(void *sessionWord, void *userWord, void *argumentWord) {
    const TgwAppSession *session = static_cast<const TgwAppSession *>(sessionWord);
    const TgwSecurityCheckDocsArg *argument =
        static_cast<const TgwSecurityCheckDocsArg *>(argumentWord);
    if (session == nullptr || argument == nullptr) return kXamBadArgument;
    XamUser *user = static_cast<XamUser *>(userWord);
    TgwDiagSetStatus(kTgwOpSecurityCheckDocs, 1, argument, nullptr, session->callStatus);
    TGW_REPORT(session->context, kTgwMsgTrace, 2,
               "*** TgwHttpSecurityCheckDocs (filter documents according to user access) ***");

    int16_t status = 0;
    const uint32_t count = argument->docCount;
    XamDocSetReadResult *result = nullptr;
    if (count == 0) goto out;
    if (argument->bitmap == nullptr) {
        status = kXamBadArgument;
        goto out;
    }
    if (session->filterMode != 0) {
        for (uint32_t i = 0; i < (count + 7) / 8; i++)
            argument->bitmap[i] = 0xFF;
        goto out;
    }

    {
        status = TgwIndexRead(argument->docSet, 0, count, 0, user, kKeyField, 1, &result);
        if (status != 0) goto out;
        if (result == nullptr || result->values == nullptr) {
            status = kXamRefused;
            goto out;
        }
    }

    TgwSecRefreshCaches(session, user);
    {
        bool warned = false;
        uint32_t passed = 0;
        /* The index may answer fewer documents than asked for: those beyond
         * its answer have no key and do not pass. */
        const uint32_t read = result->fieldCount != 0 ? result->docCount : 0;
        for (uint32_t i = 0; i < count; i++) {
            const char *key = i < read ? result->values[i * result->fieldCount] : nullptr;
            if (TgwSecDocumentPasses(session, user, key, &warned)) {
                argument->bitmap[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
                passed++;
                if (argument->limit != 0 && passed >= argument->limit) break;
            }
        }
    }

out:
    (void)XamDocSetReadFree(result);
    TgwDiagSetStatus(kTgwOpSecurityCheckDocs, 0, nullptr, nullptr, session->callStatus);
    return status;
}
