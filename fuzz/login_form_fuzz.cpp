// SPDX-License-Identifier: Apache-2.0
// TgwLoginPage::Parse on arbitrary page bytes, then the body that would post
// the chosen form. A found form has an absolute http or https action and
// named hidden inputs; a page without one keeps nothing; the body holds only
// the form encoding's characters.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "security/ugw_sec_form.h"
#include "toscore/tos.h"

namespace {

bool encodedOnly(const char *body) {
    for (const char *p = body; *p != '\0'; p++) {
        const char c = *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || strchr("-._~+%&=", c) != nullptr;
        if (!plain) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TgwLoginPage page;
    const int16_t status =
        page.Parse(reinterpret_cast<const char *>(data), size,
                   "https://portal.example.com/app/login.html", "https://portal.example.com/login");
    if (status != 0) {
        if (page.action() != nullptr || page.count() != 0) abort();
        return 0;
    }
    const char *action = page.action();
    if (action == nullptr ||
        (strncasecmp(action, "http:", 5) != 0 && strncasecmp(action, "https:", 6) != 0))
        abort();
    for (size_t i = 0; i < page.count(); i++)
        if (page.field(i).name == nullptr || page.field(i).name[0] == '\0' ||
            page.field(i).value == nullptr)
            abort();
    char user[] = "user", password[] = "pass word";
    TgwLoginForm form{};
    form.userField = user;
    form.passwordField = password;
    char *body = nullptr;
    if (TgwFormBody(&page, &form, "alice", "s3cr&t", &body) != 0 || !encodedOnly(body)) abort();
    TgwFormBodyFree(body);
    return 0;
}
