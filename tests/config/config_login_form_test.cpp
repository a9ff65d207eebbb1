// SPDX-License-Identifier: Apache-2.0
// A repository's `loginForm` block: what the reader makes of it (table of
// blocks, with the ones it refuses), the writer's round trip with the
// owner-only file, and a read whose every allocation fails in turn.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "alloc_fault.h"
#include "config_support.h"

using namespace cfgtest;

namespace {

using Texts = std::vector<std::string>;

// The block goes inside the repository, after its loginURL. It has to be empty or end with a
// newline, since the closing brace is appended directly.
std::string repositoryWith(const std::string &block) {
    return "repository \"Portal\" {\n    url \"^https://portal\\.example\\.com/\"\n"
           "    loginURL \"https://portal.example.com/login\"\n" +
           block + "}\n";
}

// Sets everything the form can hold; the value "de en" shows that a space inside quotes stays part
// of one text.
const char kFullBlock[] = R"(    loginForm {
        formURL "https://portal.example.com/login.html"
        userField "httpd_username"
        passwordField "httpd_password"
        field "remember" "1"
        field "lang" "de en"
        successCookie "session"
    }
)";

// The form's settings as texts, "(null)" for an absent one.
struct Seen {
    // The strings are copies, so two forms can be compared by value without following their
    // pointers.
    std::string formUrl, user, password, cookie;
    Texts fields;
};

// Keeps an absent setting apart from an empty one, and avoids building a std::string from a null
// pointer, which is undefined.
std::string orNull(const char *t) {
    return t != nullptr ? t : "(null)";
}

// The form must not be null; callers check that first. The fields come out flat, name and value in
// turn, in the order they are stored.
Seen seen(const TgwLoginForm *f) {
    return {orNull(f->formUrl), orNull(f->userField), orNull(f->passwordField),
            orNull(f->successCookie), texts(f->fields)};
}

TEST(ConfigLoginForm, ReadTable) {
    // Rows with a nonzero status or without a form leave expected empty, because the loop moves on
    // before comparing it.
    struct Row {
        const char *what;
        std::string block;
        int16_t status;
        bool form;
        Seen expected;
        const char *message;  // a host message the read gives, or null
    } rows[] = {
        {"every setting", kFullBlock, 0, true,
         Seen{"https://portal.example.com/login.html", "httpd_username", "httpd_password",
              "session", Texts{"remember", "1", "lang", "de en"}},
         nullptr},
        {"only the two inputs",
         "    loginForm {\n        userField \"u\"\n        passwordField \"p\"\n    }\n", 0, true,
         Seen{"(null)", "u", "p", "(null)", Texts{}}, nullptr},
        {"no block", "", 0, false, Seen{}, nullptr},
        {"no password input", "    loginForm {\n        userField \"u\"\n    }\n", -31, false,
         Seen{}, "the loginForm of repository 'Portal' needs userField and passwordField"},
        {"an empty user input",
         "    loginForm {\n        userField \"\"\n        passwordField \"p\"\n    }\n", -31,
         false, Seen{}, "needs userField and passwordField"},
        {"two blocks",
         "    loginForm {\n        userField \"u\"\n        passwordField \"p\"\n    }\n"
         "    loginForm {\n        userField \"u\"\n        passwordField \"p\"\n    }\n",
         -31, false, Seen{}, nullptr},
        {"a field without value",
         "    loginForm {\n        userField \"u\"\n        passwordField \"p\"\n"
         "        field \"remember\"\n    }\n",
         -31, false, Seen{}, nullptr},
        {"an unknown setting",
         "    loginForm {\n        userField \"u\"\n        passwordField \"p\"\n"
         "        method \"POST\"\n    }\n",
         -31, false, Seen{}, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh collection for each row, so no row sees the configuration of the one before.
        Collection c;
        c.setConfig(repositoryWith(row.block));
        // Created before the read, so that it is there to collect what the read reports.
        HostMessages messages;
        ASSERT_EQ(c.read(), row.status);
        // A row may give just part of the message, as the one with the empty user input does.
        if (row.message != nullptr) {
            EXPECT_TRUE(messages.contains(row.message));
        }
        if (row.status != 0) {
            // A refused form fails the whole read: no configuration is left, not one that merely
            // lacks the form.
            EXPECT_EQ(c.config(), nullptr);
            continue;
        }
        const TgwLoginForm *form = c.config()->repositories[0]->loginForm;
        // Checks both directions: the row without a block reads with status 0 but must leave the
        // pointer null.
        ASSERT_EQ(form != nullptr, row.form);
        if (form == nullptr) continue;
        const Seen s = seen(form);
        EXPECT_EQ(s.formUrl, row.expected.formUrl);
        EXPECT_EQ(s.user, row.expected.user);
        EXPECT_EQ(s.password, row.expected.password);
        EXPECT_EQ(s.cookie, row.expected.cookie);
        EXPECT_EQ(s.fields, row.expected.fields);
    }
}

// Written and read back, the block holds the same settings; a file with
// constant fields is for its owner only, as one with proxy credentials.
TEST(ConfigLoginForm, WriteRoundTrip) {
    Collection from;
    // One repository has every setting and the other just the two required ones, so the writer
    // must also keep absent settings absent. Both carry the same name, which the reader accepts.
    from.setConfig(repositoryWith(kFullBlock) +
                   repositoryWith("    loginForm {\n        userField \"u\"\n"
                                  "        passwordField \"p\"\n    }\n"));
    ASSERT_EQ(from.read(), 0);
    Collection to;
    // Written into the second collection's directory, where its own read then finds the file.
    ASSERT_EQ(configWrite(from.config(), to.dir().c_str()), 0);
    // Kept as text so that a failed check below can show what was written.
    const std::string text = readFile(to.cfgPath());
    ASSERT_EQ(to.read(), 0) << text;
    ASSERT_EQ(to.config()->repositoryCount, 2);
    for (uint16_t i = 0; i < 2; i++) {
        const TgwLoginForm *a = from.config()->repositories[i]->loginForm;
        const TgwLoginForm *b = to.config()->repositories[i]->loginForm;
        ASSERT_NE(b, nullptr) << text;
        // An absent setting appears as "(null)" on both sides, so one written back as an empty
        // text would fail.
        const Seen x = seen(a), y = seen(b);
        EXPECT_EQ(y.formUrl, x.formUrl);
        EXPECT_EQ(y.user, x.user);
        EXPECT_EQ(y.password, x.password);
        EXPECT_EQ(y.cookie, x.cookie);
        EXPECT_EQ(y.fields, x.fields);
    }
    struct stat st;
    ASSERT_EQ(stat(to.cfgPath().c_str(), &st), 0);
    // The mask covers all group and other bits: mode 0600 gives 0, while 0640 would leave 040.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(ConfigLoginForm, EveryAllocationMayFail) {
    Collection c;
    c.setConfig(repositoryWith(kFullBlock));
    // The callback runs repeatedly on the same collection, so each read also has to cope with what
    // an earlier, perhaps failed, read left behind.
    const int32_t total = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        // Armed around the read alone, so that the allocations of the checks below are not made to
        // fail.
        run.Arm();
        const int16_t rc = c.read();
        run.Disarm();
        // The counting run has to succeed.
        if (run.counting()) {
            ASSERT_EQ(rc, 0);
        }
        // A failed allocation may surface as either of two codes. A read that still returns 0 must
        // not have lost anything, so its form is checked in full below.
        if (rc != 0) {
            EXPECT_TRUE(rc == -22 || rc == -31) << rc;
            return;
        }
        const TgwLoginForm *form = c.config()->repositories[0]->loginForm;
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(texts(form->fields), (Texts{"remember", "1", "lang", "de en"}));
    });
    // Guards against a run that passes because hardly any allocation was put to the test.
    EXPECT_GT(total, 5);
}

}  // namespace
