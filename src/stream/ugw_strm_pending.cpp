/* ugw_strm: the part of stream creation that this build does not have yet.
 * A document that only its web server can give fails cleanly, with a
 * message that names it. */
#define TGW_LOG_MODULE "ugw_strm"
#include "base/redact.h"
#include "base/report.h"
#include "frame/ugw_drvr.h"
#include "stream/ugw_strm.h"
#include "xam.h"

int16_t StreamReadHttp(TgwAppSession *session, TgwAppStream *stream, XamUser *) {
    TGW_ERROR(session->context, "No HTTP fetch in this build: %s",
              Redacted(stream->url, redact_url).text());
    return kXamFailed;
}
