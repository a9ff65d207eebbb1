// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the login form of a page and the body that posts it (see
 * ugw_sec_form.h). libxml2's HTML parser reads the page into a tree; the tree
 * is walked without recursion, so no nesting depth of a hostile page can
 * exhaust the stack. */
#define TGW_LOG_MODULE "ugw_sec"
#include "security/ugw_sec_form.h"

#include <limits.h>
#include <string.h>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/uri.h>

#include "base/secret.h"
#include "config/ugw_url.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

/* Forms of a page that count; a login page has one or two. */
constexpr size_t kMaxForms = 128;

const xmlChar *X(const char *text) {
    return reinterpret_cast<const xmlChar *>(text);
}

/* A text that libxml2 allocated, freed with the object. */
class XmlText {
  public:
    explicit XmlText(xmlChar *text) : m_text(text) {}
    ~XmlText() {
        if (m_text != nullptr) xmlFree(m_text);
    }
    XmlText(const XmlText &) = delete;
    XmlText &operator=(const XmlText &) = delete;
    const char *get() const { return reinterpret_cast<const char *>(m_text); }

  private:
    xmlChar *m_text;
};

/* The parser's process-wide tables, made once before the first parse (and
 * never torn down: the host may use libxml2 too). */
void initParser() {
    static const bool ready = [] {
        xmlInitParser();
        return true;
    }();
    (void)ready;
}

bool isElement(const xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           xmlStrcasecmp(node->name, X(name)) == 0;
}

/* The node after node in document order below root, or null at the end:
 * children first, then the next sibling of the node or of its nearest
 * ancestor that has one. */
xmlNode *following(xmlNode *node, const xmlNode *root) {
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) return node->children;
    for (; node != nullptr && node != root; node = node->parent)
        if (node->next != nullptr) return node->next;
    return nullptr;
}

/* Whether node's attribute name equals word without regard to case. */
bool attributeIs(xmlNode *node, const char *name, const char *word) {
    XmlText value(xmlGetProp(node, X(name)));
    return value.get() != nullptr && TosStrCaseCmp(value.get(), word) == 0;
}

bool isHttpUrl(const char *url) {
    return url != nullptr &&
           (TosStrCaseCmpN(url, "http:", 5) == 0 || TosStrCaseCmpN(url, "https:", 6) == 0);
}

/* The forms of a page (at most kMaxForms, in document order) with their
 * ids, and what the walk over their inputs found. */
class Forms {
  public:
    Forms() = default;
    ~Forms() {
        for (size_t i = 0; i < m_count; i++)
            if (m_id[i] != nullptr) xmlFree(m_id[i]);
    }
    Forms(const Forms &) = delete;
    Forms &operator=(const Forms &) = delete;

    /* Takes form when there is room for it. */
    void add(xmlNode *form) {
        if (m_count == kMaxForms) return;
        m_node[m_count] = form;
        m_id[m_count] = xmlGetProp(form, X("id"));
        m_count++;
    }
    size_t count() const { return m_count; }
    xmlNode *node(size_t i) const { return m_node[i]; }
    bool &password(size_t i) { return m_password[i]; }

    /* The index of the form that owns input, or -1: the form its "form"
     * attribute names by id, else its nearest enclosing form. */
    long ownerOf(xmlNode *input) const {
        XmlText named(xmlGetProp(input, X("form")));
        if (named.get() != nullptr) {
            for (size_t i = 0; i < m_count; i++)
                if (m_id[i] != nullptr && xmlStrEqual(m_id[i], X(named.get())))
                    return static_cast<long>(i);
            return -1;
        }
        for (xmlNode *up = input->parent; up != nullptr; up = up->parent) {
            if (!isElement(up, "form")) continue;
            for (size_t i = 0; i < m_count; i++)
                if (m_node[i] == up) return static_cast<long>(i);
            return -1;
        }
        return -1;
    }

  private:
    xmlNode *m_node[kMaxForms] = {};
    xmlChar *m_id[kMaxForms] = {};
    bool m_password[kMaxForms] = {};
    size_t m_count = 0;
};

/* The value of attribute without the ASCII blanks around it, in out (a new
 * Tos heap text); empty when the attribute is missing. False without memory. */
bool trimmedAttribute(xmlNode *node, const char *name, char **out) {
    XmlText value(xmlGetProp(node, X(name)));
    const char *text = value.get() != nullptr ? value.get() : "";
    static const char kBlanks[] = " \t\n\f\r";
    text += strspn(text, kBlanks);
    size_t length = strlen(text);
    while (length > 0 && strchr(kBlanks, text[length - 1]) != nullptr)
        length--;
    char *copy = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(length + 1)));
    if (copy == nullptr) return false;
    memcpy(copy, text, length);
    *out = copy;
    return true;
}

/* The absolute http or https URL that form posts to, in *out (Tos heap), or
 * null when its action resolves to no such URL (HTML: an empty action is the
 * page's own URL; any other against the page's base). False without memory. */
bool actionOf(xmlNode *form, const char *pageUrl, const char *base, char **out) {
    *out = nullptr;
    char *action = nullptr;
    if (!trimmedAttribute(form, "action", &action)) return false;
    bool ok = true;
    if (action[0] == '\0') {
        *out = TosHeapStrCpy(nullptr, pageUrl);
        ok = *out != nullptr;
    } else {
        XmlText resolved(xmlBuildURI(X(action), X(base)));
        if (isHttpUrl(resolved.get())) {
            *out = TosHeapStrCpy(nullptr, resolved.get());
            ok = *out != nullptr;
        }
    }
    TosHeapFree(nullptr, action);
    return ok;
}

/* ---- application/x-www-form-urlencoded ---- */

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

size_t encodedLength(const char *text) {
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++)
        n += unreserved(*p) || *p == ' ' ? 1 : 3;
    return n;
}

/* Writes text encoded at out; returns the end. */
char *encodeTo(char *out, const char *text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
        if (unreserved(*p)) {
            *out++ = static_cast<char>(*p);
        } else if (*p == ' ') {
            *out++ = '+';
        } else {
            *out++ = '%';
            *out++ = kHex[*p >> 4];
            *out++ = kHex[*p & 15];
        }
    }
    return out;
}

/* Whether form sets the field of name itself. */
bool setByBlock(const TgwLoginForm *form, const char *name) {
    if (strcmp(name, form->userField) == 0 || strcmp(name, form->passwordField) == 0) return true;
    for (char **pair = form->fields; pair != nullptr && pair[0] != nullptr; pair += 2)
        if (strcmp(name, pair[0]) == 0) return true;
    return false;
}

/* The pairs of a body in their order: first measured, then written. */
class BodyWriter {
  public:
    explicit BodyWriter(char *out) : m_out(out) {}
    void add(const char *name, const char *value) {
        if (value == nullptr) value = "";
        const size_t n = (m_pairs > 0 ? 1 : 0) + encodedLength(name) + 1 + encodedLength(value);
        if (m_out != nullptr) {
            if (m_pairs > 0) *m_out++ = '&';
            m_out = encodeTo(m_out, name);
            *m_out++ = '=';
            m_out = encodeTo(m_out, value);
        }
        m_length += n;
        m_pairs++;
    }
    size_t length() const { return m_length; }

  private:
    char *m_out;
    size_t m_length = 0;
    size_t m_pairs = 0;
};

void addPairs(BodyWriter &w, const TgwLoginPage *page, const TgwLoginForm *form, const char *user,
              const char *password) {
    for (size_t i = 0; page != nullptr && i < page->count(); i++)
        if (!setByBlock(form, page->field(i).name))
            w.add(page->field(i).name, page->field(i).value);
    for (char **pair = form->fields; pair != nullptr && pair[0] != nullptr; pair += 2)
        w.add(pair[0], pair[1]);
    w.add(form->userField, user);
    w.add(form->passwordField, password);
}

}  // namespace

void TgwLoginPage::Clear() {
    for (size_t i = 0; i < m_count; i++) {
        tgw_wipe_text(m_fields[i].value);
        TosHeapFree(nullptr, m_fields[i].name);
        TosHeapFree(nullptr, m_fields[i].value);
    }
    TosHeapFree(nullptr, m_fields);
    TosHeapFree(nullptr, m_action);
    m_fields = nullptr;
    m_count = m_room = 0;
    m_action = nullptr;
    m_post = m_byAction = m_sameOrigin = m_password = false;
}

int16_t TgwLoginPage::keep(const char *name, const char *value) {
    if (m_count == m_room) {
        const size_t room = m_room == 0 ? 8 : 2 * m_room;
        if (room * sizeof(TgwFormField) > INT32_MAX) return kXamNoMemory;
        void *grown =
            TosHeapRealloc(nullptr, m_fields, static_cast<int32_t>(room * sizeof(TgwFormField)));
        if (grown == nullptr) return kXamNoMemory;
        m_fields = static_cast<TgwFormField *>(grown);
        m_room = room;
    }
    TgwFormField &field = m_fields[m_count];
    field.name = TosHeapStrCpy(nullptr, name);
    field.value = TosHeapStrCpy(nullptr, value != nullptr ? value : "");
    if (field.name == nullptr || field.value == nullptr) {
        TosHeapFree(nullptr, field.name);
        TosHeapFree(nullptr, field.value);
        return kXamNoMemory;
    }
    m_count++;
    return 0;
}

int16_t TgwLoginPage::Parse(const char *page, size_t length, const char *pageUrl,
                            const char *loginUrl) {
    Clear();
    if (page == nullptr || length > INT_MAX || !isHttpUrl(pageUrl)) return kXamFailed;
    initParser();

    int16_t status = kXamFailed;
    htmlDocPtr doc = nullptr;
    char *base = nullptr;
    char *actions[kMaxForms] = {};
    Forms forms;
    long chosen = -1;
    xmlNode *root = nullptr;
    TgwUrl login, candidate;
    bool haveLogin = false;
    if (loginUrl != nullptr) {
        const HttpError split = login.Split(loginUrl);
        if (split == HttpErrNoMemory) return kXamNoMemory;
        haveLogin = split == HttpErrNone;
    }
    /* The parser reports nothing: its messages would quote the page, which
     * holds the hidden values. */
    doc = htmlReadMemory(
        page, static_cast<int>(length), pageUrl, nullptr,
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc == nullptr) goto out;
    root = reinterpret_cast<xmlNode *>(doc);

    /* The forms, and the page's base URL: its first <base href>. */
    for (xmlNode *n = root->children; n != nullptr; n = following(n, root)) {
        if (isElement(n, "form")) forms.add(n);
        if (base == nullptr && isElement(n, "base")) {
            XmlText href(xmlGetProp(n, X("href")));
            if (href.get() != nullptr) {
                XmlText resolved(xmlBuildURI(X(href.get()), X(pageUrl)));
                if (isHttpUrl(resolved.get())) {
                    base = TosHeapStrCpy(nullptr, resolved.get());
                    if (base == nullptr) {
                        status = kXamNoMemory;
                        goto out;
                    }
                }
            }
        }
    }
    /* Which forms have a password input. */
    for (xmlNode *n = root->children; n != nullptr; n = following(n, root)) {
        if (!isElement(n, "input") || !attributeIs(n, "type", "password")) continue;
        const long owner = forms.ownerOf(n);
        if (owner >= 0) forms.password(static_cast<size_t>(owner)) = true;
    }
    /* The form posted to the login URL, else the first with a password input. */
    for (size_t i = 0; i < forms.count(); i++) {
        if (!actionOf(forms.node(i), pageUrl, base != nullptr ? base : pageUrl, &actions[i])) {
            status = kXamNoMemory;
            goto out;
        }
    }
    for (size_t i = 0; haveLogin && chosen < 0 && i < forms.count(); i++) {
        if (actions[i] == nullptr) continue;
        const HttpError split = candidate.Split(actions[i]);
        if (split == HttpErrNoMemory) {
            status = kXamNoMemory;
            goto out;
        }
        if (split == HttpErrNone && TgwSameOrigin(login.parts(), candidate.parts(), true)) {
            chosen = static_cast<long>(i);
            m_byAction = true;
        }
    }
    for (size_t i = 0; chosen < 0 && i < forms.count(); i++)
        if (actions[i] != nullptr && forms.password(i)) chosen = static_cast<long>(i);
    if (chosen < 0) goto out;

    m_action = actions[static_cast<size_t>(chosen)];
    actions[static_cast<size_t>(chosen)] = nullptr;
    m_password = forms.password(static_cast<size_t>(chosen));
    m_post = attributeIs(forms.node(static_cast<size_t>(chosen)), "method", "post");
    if (haveLogin) {
        const HttpError split = candidate.Split(m_action);
        if (split == HttpErrNoMemory) {
            status = kXamNoMemory;
            goto out;
        }
        m_sameOrigin =
            split == HttpErrNone && TgwSameOrigin(login.parts(), candidate.parts(), false);
    }

    /* Its hidden inputs, in document order. */
    status = 0;
    for (xmlNode *n = root->children; status == 0 && n != nullptr; n = following(n, root)) {
        if (!isElement(n, "input") || !attributeIs(n, "type", "hidden") ||
            xmlHasProp(n, X("disabled")) != nullptr || forms.ownerOf(n) != chosen)
            continue;
        XmlText name(xmlGetProp(n, X("name")));
        if (name.get() == nullptr || name.get()[0] == '\0') continue;
        XmlText value(xmlGetProp(n, X("value")));
        status = keep(name.get(), value.get());
    }

out:
    for (char *action : actions)
        TosHeapFree(nullptr, action);
    TosHeapFree(nullptr, base);
    if (doc != nullptr) xmlFreeDoc(doc);
    if (status != 0) Clear();
    return status;
}

char *TgwFormEncode(const char *text) {
    if (text == nullptr) return nullptr;
    const size_t n = encodedLength(text);
    if (n >= INT32_MAX) return nullptr;
    char *out = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(n + 1)));
    if (out != nullptr) *encodeTo(out, text) = '\0';
    return out;
}

int16_t TgwFormBody(const TgwLoginPage *page, const TgwLoginForm *form, const char *user,
                    const char *password, char **out) {
    *out = nullptr;
    if (form == nullptr || form->userField == nullptr || form->userField[0] == '\0' ||
        form->passwordField == nullptr || form->passwordField[0] == '\0')
        return kXamBadArgument;
    BodyWriter measure(nullptr);
    addPairs(measure, page, form, user, password);
    if (measure.length() >= INT32_MAX) return kXamNoMemory;
    char *body =
        static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(measure.length() + 1)));
    if (body == nullptr) return kXamNoMemory;
    BodyWriter write(body);
    addPairs(write, page, form, user, password);
    *out = body;
    return 0;
}

void TgwFormBodyFree(char *body) {
    tgw_wipe_text(body);
    TosHeapFree(nullptr, body);
}
