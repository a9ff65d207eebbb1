// SPDX-License-Identifier: Apache-2.0
/* Reports to the host's error function and the log (see base/report.h). */
#include "base/report.h"

#include <stdarg.h>
#include <stdio.h>

#include "toscore/tos.h"

void tgw_report_line(const AppDataStruct *app, int16_t code, int32_t level, const char *module,
                     int line, size_t cut, const char *format, ...) {
    /* Nothing to do when neither the host nor the log would see the text. */
    bool toHost = app != nullptr && app->errFunc != nullptr;
    if (!toHost && tgw_diag_level() < level) return;

    char small[512];
    size_t room = cut != 0 && cut < sizeof small ? cut : sizeof small;
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int need = vsnprintf(small, room, format, ap);
    va_end(ap);

    /* A longer text goes whole (or up to cut) through a heap copy; without
     * memory it goes cut to the small buffer. */
    char *text = small;
    char *big = nullptr;
    if (need >= 0 && static_cast<size_t>(need) >= room && room == sizeof small) {
        size_t size = static_cast<size_t>(need) + 1;
        if (cut != 0 && cut < size) size = cut;
        if (size <= INT32_MAX)
            big = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(size)));
        if (big != nullptr) {
            vsnprintf(big, size, format, again);
            text = big;
        }
    }
    va_end(again);

    tgw_report(app, code, text);
    tgw_log_text(level, module, line, text);
    TosHeapFree(nullptr, big);
}
