// SPDX-License-Identifier: Apache-2.0
// xamhost fields, schema and exists: the three smaller document methods of
// the attribute table as a host calls them. fields reads named fields of one
// document through DocFieldRead (the plug-in fetches the whole document),
// schema lists the columns of GetSchema in table order, exists asks
// DocExist whether the document can still be reached.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "core.h"
#include "host_core.h"
#include "tgwhttp/config.h"
#include "xam.h"

namespace xamhost {

namespace {

struct FieldsOptions : CollectionOptions {
    std::string key;
    std::vector<std::string> names;
    std::vector<std::string> fields;  // NAME=VALUE index fields
};

// Gives the number together with its text, so a message can be both read and looked up.
std::string statusText(int16_t status) {
    return std::to_string(status) + " (" + XamStatusText(status) + ")";
}

// The column record as JSON members (without the type and value).
nlohmann::json columnJson(const TgwColumnInfo &c) {
    // The callers merge this into a line whose "type" is already "column". The column's own type
    // is therefore named "columnType"; under "type" the merge would overwrite the record kind.
    return {{"columnType", c.type},
            {"flags", c.flags},
            {"form", c.form},
            {"size", c.size},
            {"id", c.id}};
}

// The value word of a column: a number for value forms with bit 2, else a
// text (null for none), shown without secrets; "_SECURITY" points to the
// 32-bit number it is.
nlohmann::json valueJson(const TgwColumnInfo &c, uintptr_t value, bool showSecrets) {
    if ((c.form & TGW_COLUMN_FORM_VALUE) != 0) return static_cast<uint64_t>(value);
    if (value == 0) return nullptr;
    const std::string name = c.name != nullptr ? c.name : "";
    if (name == "_SECURITY") return *reinterpret_cast<const uint32_t *>(value);
    return shown_field(name, reinterpret_cast<const char *>(value), showSecrets);
}

int runFields(const FieldsOptions &opt) {
    CollectionCommand host(opt.common);
    DocSet::Fields fields;
    const std::string badField = DocSet::parseFields(opt.fields, &fields);
    if (!badField.empty()) return host.usage(badField);
    int exit = 0;
    if (!host.start(opt, Needs::kDocFieldRead, ActingUser::kSignedOn, &exit)) return exit;
    Run &run = host.run();
    const Methods &m = host.methods();

    DocSet set;
    uint32_t docId = 0;
    if (set.Init() != 0 || set.add(fields, &docId) != 0)
        return host.finish(kXamNoMemory, "cannot make the document set");
    std::vector<const char *> names;
    for (const std::string &n : opt.names)
        names.push_back(n.c_str());
    TgwDocFieldReadArg argument{};
    argument.size = sizeof argument;
    argument.version = XAM_VERSION;
    argument.key = opt.key.c_str();
    argument.fieldCount = static_cast<uint16_t>(names.size());
    argument.names = names.data();
    argument.docSet = set.reference();
    argument.docId = docId;
    void *word = nullptr;
    const int16_t status = m.docFieldRead(host.session(), host.user(), &argument, &word);
    if (status != 0) {
        std::string text =
            "DocFieldRead of " + shown_url(opt.key) + " failed: status " + statusText(status);
        const std::string cause = run.firstLogFailure();
        if (!cause.empty()) text += ": " + cause;
        return host.finish(status, text);
    }
    const TgwFieldReadResult *result = static_cast<const TgwFieldReadResult *>(word);
    size_t found = 0;
    for (uint16_t i = 0; i < result->count; i++) {
        const TgwColumnInfo &c = *result->columns[i];
        const bool known = c.name != nullptr;
        found += known;
        nlohmann::json value = valueJson(c, result->values[i], opt.common.showSecrets);
        if (run.json()) {
            nlohmann::json line = {{"type", "column"}, {"name", opt.names[i]}, {"found", known}};
            line.update(columnJson(c));
            line["value"] = value;
            run.emit(line);
        } else {
            std::cout << opt.names[i] << "\t"
                      << (!known ? "(no such column)"
                          : value.is_null()
                              ? "(none)"
                              : (value.is_string() ? value.get<std::string>() : value.dump()))
                      << "\n";
        }
    }
    m.docFieldReadFree(word);
    return host.finish(0, std::to_string(found) + " of " + std::to_string(opt.names.size()) +
                              " fields are columns of the schema");
}

int runSchema(const CollectionOptions &opt) {
    CollectionCommand host(opt.common);
    int exit = 0;
    if (!host.start(opt, Needs::kSchema, ActingUser::kSignedOn, &exit)) return exit;
    Run &run = host.run();
    const Methods &m = host.methods();
    void *word = nullptr;
    const int16_t status = m.getSchema(host.session(), nullptr, &word);
    if (status != 0) return host.finish(status, "GetSchema failed: status " + statusText(status));
    const TgwSchemaRec *schema = static_cast<const TgwSchemaRec *>(word);
    for (uint16_t i = 0; i < schema->columnCount; i++) {
        const TgwColumnInfo &c = *schema->columns[i];
        if (run.json()) {
            nlohmann::json line = {{"type", "column"}, {"name", c.name}};
            line.update(columnJson(c));
            run.emit(line);
        } else {
            std::cout << c.name << "\ttype " << c.type << "\tflags " << c.flags << "\tform "
                      << c.form << "\tsize " << c.size << "\tid " << c.id << "\n";
        }
    }
    const uint16_t count = schema->columnCount;
    m.getSchemaFree(word);
    return host.finish(0, std::to_string(count) + " columns");
}

struct ExistsOptions : CollectionOptions {
    std::string key;
};

int runExists(const ExistsOptions &opt) {
    CollectionCommand host(opt.common);
    int exit = 0;
    if (!host.start(opt, Needs::kDocExist, ActingUser::kSignedOn, &exit)) return exit;
    TgwDocExistArg argument{};
    argument.size = sizeof argument;
    argument.version = XAM_VERSION;
    argument.key = opt.key.c_str();
    const int16_t status = host.methods().docExist(host.session(), host.user(), &argument);
    const std::string shown = shown_url(opt.key);
    if (status == 0) return host.finish(0, shown + " is reachable");
    if (status == kXamAccessRefused) return host.finish(status, shown + " is refused");
    return host.finish(status, "DocExist of " + shown + " failed: status " + statusText(status));
}

}  // namespace

void add_fields_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<FieldsOptions>();
    CLI::App *cmd = app.add_subcommand(
        "fields", "Read named fields of one document as a host does (DocFieldRead)");
    add_collection_argument(cmd, opt->directory);
    cmd->add_option("key", opt->key, "Document key: a path, a file: URL or an http(s) URL")
        ->required();
    cmd->add_option("name", opt->names, "Field names to read (matched without regard to case)")
        ->required();
    cmd->add_option("--field", opt->fields, "Index field NAME=VALUE of the document (repeatable)");
    add_module_id_option(cmd, opt->moduleId);
    add_user_options(cmd, opt->user);
    add_common_options(cmd, opt->common);
    cmd->callback([opt, &result] { result = runFields(*opt); });
}

void add_schema_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<CollectionOptions>();
    CLI::App *cmd =
        app.add_subcommand("schema", "List the fields the gateway delivers (GetSchema)");
    add_collection_argument(cmd, opt->directory);
    add_module_id_option(cmd, opt->moduleId);
    add_common_options(cmd, opt->common);
    cmd->callback([opt, &result] { result = runSchema(*opt); });
}

void add_exists_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<ExistsOptions>();
    CLI::App *cmd = app.add_subcommand(
        "exists",
        "Ask whether a document can still be reached (DocExist); status 0 reachable, "
        "-81 refused, -2 failed, -14 bad input");
    add_collection_argument(cmd, opt->directory);
    cmd->add_option("key", opt->key, "Document key (URL)")->required();
    add_module_id_option(cmd, opt->moduleId);
    add_user_options(cmd, opt->user);
    add_common_options(cmd, opt->common);
    cmd->callback([opt, &result] { result = runExists(*opt); });
}

}  // namespace xamhost
