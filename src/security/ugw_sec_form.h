// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the login form of a web site that signs users on through an HTML
 * form (a repository's `loginForm` block): the form found on the login page
 * by libxml2's HTML parser, with its action URL and hidden inputs, and the
 * application/x-www-form-urlencoded body that posts it with the user's name
 * and password.
 *
 * The sign-on posts a form once the HTTP client can send a POST; it will
 *  1. fetch the form's page (the block's formURL, else the repository's
 *     loginURL) with a GET as the user, through the user's cookie store,
 *     without credentials: the page sets the session cookie that the post
 *     must carry;
 *  2. Parse the reply's body with the URL it was finally fetched from and
 *     the loginURL;
 *  3. post only when the chosen form's action has the loginURL's origin
 *     (sameOriginAsLogin()): the password never goes to another server;
 *  4. send TgwFormBody(page, form, name, password) to action() with
 *     "Content-Type: application/x-www-form-urlencoded", the configured
 *     header and the user's cookie store;
 *  5. count the login as done when the final reply is a 2xx that did not end
 *     at the loginURL or the form's page (TgwUserFetch's rule), and, with a
 *     successCookie, when the user's store holds that cookie afterwards.
 * The page's hidden values, the body and the password are secrets: they
 * never reach a log or a trace (field names may). */
#ifndef TGW_SRC_SECURITY_UGW_SEC_FORM_H
#define TGW_SRC_SECURITY_UGW_SEC_FORM_H

#include <stddef.h>
#include <stdint.h>

#include "tgwhttp/config.h"

/* One input of a form: name and value, both texts of the record holding it. */
struct TgwFormField {
    char *name;
    char *value;
};

/* The login form of one page. Parse once; the accessors then read it. Used by
 * one thread at a time; pages of different objects may be parsed at once. */
class TgwLoginPage {
  public:
    TgwLoginPage() = default;
    ~TgwLoginPage() { Clear(); }
    TgwLoginPage(const TgwLoginPage &) = delete;
    TgwLoginPage &operator=(const TgwLoginPage &) = delete;

    /* Finds the login form in page (length bytes of any HTML, not necessarily
     * terminated; the parser recovers from broken markup and resolves
     * character references), fetched from pageUrl (an absolute http or https
     * URL): the first form whose action, resolved against the page's base
     * URL (its <base href>, else pageUrl; an empty action is pageUrl), has
     * loginUrl's origin and path; else the first form with a password input.
     * Only forms whose action resolves to an http or https URL count, and at
     * most the page's first 128 forms. An input belongs to the form its
     * "form" attribute names by id, else to its nearest enclosing form. The
     * hidden inputs (type "hidden" in any case, with a non-empty name, not
     * disabled) of the chosen form are kept in document order, names and
     * values as the parser decoded them (UTF-8). loginUrl may be null (then
     * only the password input chooses). Replaces an earlier result. 0 with
     * the form; kXamFailed when the page holds no such form, pageUrl is no
     * http or https URL or the page is longer than 2^31 - 1 bytes;
     * kXamNoMemory (then nothing is kept). */
    [[nodiscard]] int16_t Parse(const char *page, size_t length, const char *pageUrl,
                                const char *loginUrl);
    /* Forgets the result, wiping the hidden values. */
    void Clear();

    /* The chosen form's action, an absolute URL; null before a Parse that
     * found a form. */
    const char *action() const { return m_action; }
    /* Whether the form's method is "post" (in any case); else it is a GET form. */
    bool post() const { return m_post; }
    /* Whether the form was chosen because its action is the loginURL. */
    bool byAction() const { return m_byAction; }
    /* Whether the action has the origin (scheme, host, port) of the loginURL. */
    bool sameOriginAsLogin() const { return m_sameOrigin; }
    /* Whether the form has a password input. */
    bool hasPassword() const { return m_password; }
    /* The hidden inputs, in document order. */
    size_t count() const { return m_count; }
    const TgwFormField &field(size_t i) const { return m_fields[i]; }

  private:
    int16_t keep(const char *name, const char *value);

    char *m_action = nullptr;
    bool m_post = false;
    bool m_byAction = false;
    bool m_sameOrigin = false;
    bool m_password = false;
    TgwFormField *m_fields = nullptr;
    size_t m_count = 0;
    size_t m_room = 0;
};

/* text encoded as HTML forms encode a name or value for
 * application/x-www-form-urlencoded: a blank becomes "+", the unreserved
 * characters (letters, digits, "-", ".", "_", "~") stay, every other byte
 * becomes "%XX" (upper-case hex). A new text (TosHeapAlloc; the caller frees
 * it), or null for null text or no memory. */
char *TgwFormEncode(const char *text);

/* The body that posts form: name=value pairs, each side encoded as
 * TgwFormEncode does, joined by "&", in this order: the hidden inputs of page
 * (page may be null: none) except those whose name the block sets itself
 * (a constant field, the user or the password input: the block's value
 * wins), then the block's constant fields, then userField=user and
 * passwordField=password (null user or password: empty). 0 and *out the body
 * (TosHeapAlloc; release it with TgwFormBodyFree, since it holds the
 * password); kXamBadArgument for a null form or one without userField or
 * passwordField; kXamNoMemory. *out is null on failure. */
[[nodiscard]] int16_t TgwFormBody(const TgwLoginPage *page, const TgwLoginForm *form,
                                  const char *user, const char *password, char **out);
/* Wipes and frees a body of TgwFormBody. Null is accepted. */
void TgwFormBodyFree(char *body);

#endif
