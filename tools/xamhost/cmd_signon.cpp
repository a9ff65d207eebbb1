// SPDX-License-Identifier: Apache-2.0
// xamhost signon COLLECTION --user U ...: a user signed on to every
// repository of the HTTP security module of a collection, as the host's
// security framework does it, one line per repository; and xamhost cred add
// FILE ...: a packed credential appended to a credential file, for
// --cred-file and the module's own lookup.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "base/secret.h"
#include "commands.h"
#include "core.h"
#include "host_core.h"
#include "tgwhttp/config.h"
#include "xam_security.h"

namespace xamhost {

namespace {

int runSignOn(const CollectionOptions &opt) {
    CollectionCommand host(opt.common);
    Run &run = host.run();
    const std::string wrong = check_user_options(opt.user);
    if (!wrong.empty()) return host.usage(wrong);

    const int16_t status = host.open(opt.directory, opt.moduleId);
    if (status != 0) return host.fail(status);
    std::vector<SignOnResult> results;
    const int32_t signedOn = host.actFor(ActingUser::kSignedOn, opt.user, {}, &results);
    for (const SignOnResult &r : results) {
        const TSecCertificate &c = r.certificate;
        if (run.json())
            run.emit({{"type", "certificate"},
                      {"repository", r.repository},
                      {"status", r.status},
                      {"moduleId", c.moduleId},
                      {"repositoryId", c.repositoryId},
                      {"flags", c.flags},
                      {"user", r.user},
                      {"cookieStore", r.cookieStore},
                      {"accessCache", r.accessCache}});
        else
            std::cout << r.repository << "  status " << r.status << "  module " << c.moduleId
                      << "  repository id " << c.repositoryId << "  flags 0x" << std::hex << c.flags
                      << std::dec << "  user " << r.user << "  cookies "
                      << (r.cookieStore ? "yes" : "no") << "  cache "
                      << (r.accessCache ? "yes" : "no") << "\n";
    }
    if (signedOn != 0) return host.fail(signedOn);
    return host.finish(0, opt.user.user + " signed on to " + std::to_string(results.size()) +
                              " repositor" + (results.size() == 1 ? "y" : "ies"));
}

// Holds the name of the variable with the password rather than the password itself. The domain is
// the one optional text: when empty, no domain item is packed.
struct CredOptions {
    CommonOptions common;
    std::string file;
    std::string directory;
    std::string repository;
    std::string user;
    std::string passwordEnv;
    std::string domain;
    int moduleId = TGW_HTTP_SECURITY_MODULE_ID;
};

// Appends size bytes to path, creating it readable by its owner alone.
bool appendPrivate(const std::string &path, const uint8_t *bytes, uint32_t size,
                   std::string &error) {
    // O_APPEND puts the new bytes after the credentials already in the file. The mode 0600 applies
    // only when this call creates the file; an existing one keeps its permissions.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    uint32_t done = 0;
    // write may take fewer bytes than asked: of 100 bytes it may accept 60, and the next turn then
    // sends 40 from offset 60. An interrupted call is repeated; any other error, or zero, ends the
    // loop with done below size.
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    // close stands first in the condition so that the descriptor is released after a short write
    // too, and a failure reported by close itself counts as a failed append.
    const bool ok = close(fd) == 0 && done == size;
    if (!ok) error = "cannot write " + path;
    return ok;
}

int runCredAdd(const CredOptions &opt) {
    CollectionCommand host(opt.common);
    const char *password = getenv(opt.passwordEnv.c_str());
    if (password == nullptr)
        return host.usage("the variable " + opt.passwordEnv + " (--password-env) is not set");

    int16_t status = host.open(opt.directory, opt.moduleId);
    if (status != 0) return host.fail(status);
    TgwHttpRepository *record = nullptr;
    std::string error;
    {
        // The record points into the session: it goes before the session.
        SessionInfo info;
        status = info.Init(host.collection());
        for (uint16_t i = 0; status == 0 && i < info.get()->repositoryCount; i++) {
            TgwHttpRepository *r = info.get()->repositories[i];
            if (r->name != nullptr && opt.repository == r->name) record = r;
        }
        if (status == 0 && record != nullptr) {
            std::vector<TSecCredItem> items(3);
            items[0].type = TSEC_ITEM_USER;
            items[0].value = const_cast<char *>(opt.user.c_str());
            items[1].type = TSEC_ITEM_PASSWORD;
            items[1].value = const_cast<char *>(password);
            items[2].type = TSEC_ITEM_REPOSITORY;
            items[2].value = record;
            if (!opt.domain.empty()) {
                TSecCredItem domain{};
                domain.type = TSEC_ITEM_DOMAIN;
                domain.value = const_cast<char *>(opt.domain.c_str());
                items.push_back(domain);
            }
            TSecCredential credential{static_cast<uint32_t>(items.size()), items.data()};
            uint8_t *packed = nullptr;
            uint32_t size = 0;
            status = TSecPackCredential(&credential, &packed, &size);
            if (status == 0 && !appendPrivate(opt.file, packed, size, error)) status = kXamFailed;
            tgw_wipe(packed, size);
            free(packed);
        }
    }
    if (!error.empty()) return host.finish(status, error);
    if (status != 0)
        return host.finish(status, "cannot pack the credential: status " + std::to_string(status));
    if (record == nullptr)
        return host.finish(kXamBadArgument,
                           "the collection has no repository \"" + opt.repository + "\"");
    return host.finish(0, "added the credential of " + opt.user + " for repository \"" +
                              opt.repository + "\" to " + opt.file);
}

}  // namespace

void add_signon_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<CollectionOptions>();
    CLI::App *cmd = app.add_subcommand(
        "signon", "Sign a user on to every repository of the HTTP security module of a collection");
    add_collection_argument(cmd, opt->directory);
    add_user_options(cmd, opt->user, true);
    add_module_id_option(cmd, opt->moduleId);
    add_common_options(cmd, opt->common, "  VAR  the password named by --password-env\n");
    cmd->callback([opt, &result] { result = runSignOn(*opt); });
}

void add_cred_command(CLI::App &app, int &result) {
    CLI::App *cred = app.add_subcommand("cred", "Credential files of the security module");
    // Exactly one subcommand has to follow, so "cred" by itself is rejected while parsing.
    cred->require_subcommand(1);
    auto opt = std::make_shared<CredOptions>();
    CLI::App *cmd = cred->add_subcommand(
        "add", "Append a user's packed credential for one repository to a credential file");
    cmd->add_option("file", opt->file, "The credential file (created with mode 0600)")->required();
    cmd->add_option("--collection", opt->directory, "Collection directory holding tgwhttp.cfg")
        ->required();
    cmd->add_option("--repository", opt->repository, "The repository's name")->required();
    cmd->add_option("--user", opt->user, "The user name")->required();
    cmd->add_option("--password-env", opt->passwordEnv, "The password is in variable VAR")
        ->required();
    cmd->add_option("--domain", opt->domain, "The user's domain");
    add_module_id_option(cmd, opt->moduleId);
    add_common_options(cmd, opt->common, "  VAR  the password named by --password-env\n");
    cmd->callback([opt, &result] { result = runCredAdd(*opt); });
}

}  // namespace xamhost
