// SPDX-License-Identifier: Apache-2.0
// xamhost stream COLLECTION KEY...: the host's main job. The collection is
// opened as a host opens it; each key becomes one document of a document set
// with the index fields given by --field, is streamed through StreamNew, and
// every token is pulled up to and including the first end token and handed
// back before the stream is freed. The content goes to -o FILE (renamed into
// place only when every document streamed) or to stdout without --json; the
// fields and chunk sizes are listed on stderr, or as JSON lines with --json.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "body_file.h"
#include "commands.h"
#include "core.h"
#include "host_core.h"
#include "tgwhttp/config.h"
#include "xam.h"

namespace xamhost {

namespace {

struct StreamOptions : CollectionOptions {
    std::vector<std::string> keys;
    std::vector<std::string> fields;  // NAME=VALUE
    uint32_t flags = 0;
    std::string oobHeader;
    bool oob = false;
    std::string output;  // empty: stdout (not with --json)
};

// A text for one line of the listing: line ends shown as \n.
std::string oneLine(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Gives the number together with its text, since the number is what can be compared with the
// plug-in's log and the JSON status line.
std::string statusText(int16_t status) {
    return std::to_string(status) + " (" + XamStatusText(status) + ")";
}

// Streams one document; its content goes to fd when fd >= 0. Returns the
// plug-in's status (kXamFailed for a token the host cannot take), with a
// text for the user in error.
class DocumentStream {
  public:
    // Keeps references and a borrowed user pointer, no copies: the run, the open collection, the
    // options and the user must all outlive this object.
    DocumentStream(Run &run, const HostCollection &collection, const StreamOptions &opt,
                   XamUser *user)
        : run_(run), collection_(collection), opt_(opt), user_(user) {}

    // Makes a one-document set, opens the stream on it and lets pull drain it. bytes is added to
    // and not reset, so the caller passes a counter set to 0; error is written only on failure.
    int16_t run(const std::string &key, const DocSet::Fields &fields, int fd, uint64_t *bytes,
                std::string &error) {
        const Methods &m = collection_.methods();
        // Local to the call and destroyed on return, which is after streamFree, so the set that
        // the argument refers to exists for the whole life of the stream.
        DocSet set;
        uint32_t docId = 0;
        if (set.Init() != 0 || set.add(fields, &docId) != 0) {
            error = "cannot make the document set";
            return kXamNoMemory;
        }
        tgwHttpOOBArgRec oob{};
        // Copies exactly the width of the tag field, so no terminating zero is stored with it.
        memcpy(oob.tag, TGW_OOB_TAG, sizeof oob.tag);
        oob.header = opt_.oobHeader.c_str();

        // Zeroed first, so that members not assigned below are null or 0. The record owns nothing:
        // key, header and document set are borrowed from objects that live until this method
        // returns.
        TgwStreamNewArg argument{};
        argument.size = sizeof argument;
        argument.version = XAM_VERSION;
        argument.collection = collection_.collection();
        argument.oob = opt_.oob ? &oob : nullptr;
        argument.flags = opt_.flags;
        argument.key = key.c_str();
        argument.docSet = set.reference();
        argument.docId = docId;
        void *stream = nullptr;
        int16_t status = m.streamNew(collection_.session(), user_, &argument, &stream);
        // A failed StreamNew leaves nothing to free here, so this path returns without calling
        // streamFree.
        if (status != 0) {
            error = "StreamNew of " + shown_url(key) + " failed: status " + statusText(status);
            return status;
        }
        // pull has given back every token it took, whatever its outcome, so the stream can be
        // freed on success and failure alike before the status is passed on.
        status = pull(stream, fd, bytes, error);
        m.streamFree(stream);
        return status;
    }

  private:
    // Every token up to and including the first end token, each returned.
    int16_t pull(void *stream, int fd, uint64_t *bytes, std::string &error) {
        const Methods &m = collection_.methods();
        Progress progress("stream", Progress::Unit::kBytes, opt_.common);
        uint64_t size = 0, chunks = 0, first = 0, last = 0;
        for (;;) {
            void *word = nullptr;
            int16_t status = m.streamGetToken(stream, &word);
            if (status != 0 || word == nullptr) {
                error = "StreamGetToken failed: status " + statusText(status);
                return status != 0 ? status : static_cast<int16_t>(kXamFailed);
            }
            const XamToken *token = static_cast<const XamToken *>(word);
            const uint16_t type = token->type;
            bool ok = true;
            if (type == XAM_TOKEN_FIELD) {
                field(token, &size);
            } else if (type == XAM_TOKEN_TEXT) {
                const uint32_t length = token->length;
                if (run_.json()) run_.emit({{"type", "chunk"}, {"length", length}});
                if (chunks++ == 0) first = length;
                last = length;
                *bytes += length;
                if (fd >= 0 && !write_all(fd, token->chunk, length)) {
                    error = std::string("cannot write the content: ") + strerror(errno);
                    ok = false;
                }
                progress.update(*bytes, size);
            } else if (type == XAM_TOKEN_END) {
                if (run_.json()) run_.emit({{"type", "end"}});
            } else {
                error = "the plug-in handed out a token of unknown type " + std::to_string(type);
                ok = false;
            }
            m.streamFreeToken(stream, word);
            if (!ok) return kXamFailed;
            if (type == XAM_TOKEN_END) break;
        }
        progress.end();
        if (!run_.json()) {
            std::cerr << "  content      " << *bytes << " bytes in " << chunks << " chunk"
                      << (chunks == 1 ? "" : "s");
            if (chunks > 0) std::cerr << " (first " << first << ", last " << last << ")";
            std::cerr << "\n";
        }
        return 0;
    }

    // The kind decides what token->value means: for text it is the length of the text, for other
    // kinds it is the number to show. The size is handed back to pull as the total for the
    // progress display.
    void field(const XamToken *token, uint64_t *size) {
        const std::string name = token->u24.name != nullptr ? token->u24.name : "";
        const uint32_t kind = token->u28.kind;
        if (name == "Size") *size = token->value;
        if (kind == XAM_VALUE_TEXT) {
            // The string is built from pointer and length, so the text needs no terminating zero.
            // Masking happens before the output branch, so JSON and the listing show the same
            // value.
            const std::string text = shown_field(
                name, token->text != nullptr ? std::string(token->text, token->value) : "",
                opt_.common.showSecrets);
            // The listing pads names so that values line up: "Size" gets 13 - 4 = 9 spaces and its
            // value starts 13 columns after the indent, like the content line in pull. Names of 12
            // characters or more get one space.
            if (run_.json())
                run_.emit({{"type", "field"}, {"name", name}, {"kind", kind}, {"value", text}});
            else
                std::cerr << "  " << name
                          << std::string(name.size() < 12 ? 13 - name.size() : 1, ' ')
                          << oneLine(text) << "\n";
        } else {
            if (run_.json())
                run_.emit(
                    {{"type", "field"}, {"name", name}, {"kind", kind}, {"value", token->value}});
            else
                std::cerr << "  " << name
                          << std::string(name.size() < 12 ? 13 - name.size() : 1, ' ')
                          << token->value << (kind == XAM_VALUE_DATE ? " (host date)" : "") << "\n";
        }
    }

    Run &run_;
    const HostCollection &collection_;
    const StreamOptions &opt_;
    XamUser *user_;  // the user the host streams for, or null
};

int runStream(const StreamOptions &opt) {
    CollectionCommand host(opt.common);
    Run &run = host.run();
    DocSet::Fields fields;
    const std::string badField = DocSet::parseFields(opt.fields, &fields);
    if (!badField.empty()) return host.usage(badField);
    const std::string bad = check_cookie_credentials(opt.cookies);
    if (!bad.empty()) return host.usage(bad);
    if (run.json() && opt.output == "-")
        return host.usage("--json writes JSON lines on stdout: give the content a file with -o");
    // The user: signed on first when --user asks, and holding the cookie
    // credentials for the repositories of the gateway's own module.
    int exit = 0;
    if (!host.start(opt, Needs::kStream, ActingUser::kCrawler, &exit)) return exit;

    // The content goes to a file or stdout; with --json only to -o FILE.
    const bool content = !opt.output.empty() || !run.json();
    BodyFile body;
    std::string error;
    if (content && !body.Init(opt.output, error)) return host.finish(kXamFailed, error);
    int fd = -1;
    if (content) {
        fd = open(body.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return host.finish(kXamFailed, "cannot write " + body.shownTarget());
    }

    DocumentStream document(run, host.collection(), opt, host.user());
    int16_t result = 0;
    std::string resultText;
    uint64_t total = 0;
    size_t streamed = 0;
    for (const std::string &key : opt.keys) {
        if (opt.keys.size() > 1) {
            if (run.json())
                run.emit({{"type", "document"}, {"key", shown_url(key)}});
            else
                std::cerr << shown_url(key) << "\n";
        }
        uint64_t bytes = 0;
        std::string text;
        const int16_t status = document.run(key, fields, fd, &bytes, text);
        total += bytes;
        if (status == 0) {
            streamed++;
            continue;
        }
        // Each failure is told where it happened; the first one is the result.
        if (opt.keys.size() > 1) run.message(kMessageError, text);
        if (result == 0) {
            result = status;
            resultText = text;
        }
    }
    if (fd >= 0 && close(fd) != 0 && result == 0) {
        result = kXamFailed;
        resultText = "cannot write " + body.shownTarget() + ": " + strerror(errno);
    }
    host.close();
    if (result == 0 && content && !body.Deliver(error)) {
        result = kXamFailed;
        resultText = error;
    }
    if (result != 0) {
        if (opt.keys.size() > 1)
            resultText = std::to_string(opt.keys.size() - streamed) + " of " +
                         std::to_string(opt.keys.size()) +
                         " documents failed; the first: " + resultText;
        const std::string cause = run.firstLogFailure();
        if (!cause.empty() && resultText.find(cause) == std::string::npos)
            resultText += ": " + cause;
        return host.finish(result, resultText);
    }
    return host.finish(0, "streamed " + std::to_string(streamed) + " document" +
                              (streamed == 1 ? "" : "s") + ", " + std::to_string(total) + " bytes");
}

}  // namespace

void add_stream_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<StreamOptions>();
    CLI::App *cmd = app.add_subcommand(
        "stream",
        "Stream documents of a collection as a host does: fields, content chunks, end token");
    add_collection_argument(cmd, opt->directory);
    cmd->add_option("key", opt->keys,
                    "Document key: a path (relative to the folder that holds the collection), "
                    "a file: or fsys:// URL, or an http: or https: URL; several are streamed "
                    "one after another")
        ->required();
    cmd->add_option("--field", opt->fields,
                    "Index field NAME=VALUE of the document (repeatable): URL, DOC_FN, "
                    "_Cache_Fn, _Cache_Delete are read by the plug-in");
    cmd->add_option("--flags", opt->flags,
                    "StreamNew flags word; bit 0: a cached copy may serve a secured repository");
    cmd->add_option("--oob-header", opt->oobHeader,
                    "Extra request header text handed in an out-of-band record (tag t00b)")
        ->each([opt](const std::string &) { opt->oob = true; });
    cmd->add_option("-o,--output", opt->output,
                    "Write the content to FILE ('-': stdout; several documents one after "
                    "another); it appears only when every document streamed");
    add_cookie_credential_option(cmd, opt->cookies,
                                 "A cookie NAME=VALUE the user holds for the repositories of "
                                 "module 57332, sent as a Cookie line (repeatable)");
    add_module_id_option(cmd, opt->moduleId);
    add_user_options(cmd, opt->user);
    add_common_options(cmd, opt->common);
    cmd->callback([opt, &result] { result = runStream(*opt); });
}

}  // namespace xamhost
