// SPDX-License-Identifier: Apache-2.0
// Offsets and sizes of the security records in the 32-bit layout: the
// SecurityCheckDocs argument, the access-check object and the method table
// of a security module, and the user's security object that the HTTP
// security module keeps as a certificate's payload.
#include <cstddef>
#include <type_traits>

#include "layout_check.h"
#include "security/ugw_sec.h"
#include "xam_args.h"
#include "xam_security.h"
#include "xam_user.h"

// Compile-time checks alone: nothing here runs, and a record that drifts from its expected layout
// stops the build. Each row names a type, a field, its byte offset and its width, and a sizeof
// line after the rows also catches padding or a member added at the end. The pointer-size check
// comes first because the numbers hold only for four-byte pointers; in a 64-bit build pointer
// fields would widen and push later ones along.
static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

// offsetof is guaranteed only for standard-layout types, so this condition backs the offset rows
// that follow.
static_assert(std::is_standard_layout<TgwSecurityCheckDocsArg>::value, "");
TGW_LAYOUT_FIELD(TgwSecurityCheckDocsArg, size, 0, 2);
TGW_LAYOUT_FIELD(TgwSecurityCheckDocsArg, version, 2, 2);
TGW_LAYOUT_FIELD(TgwSecurityCheckDocsArg, docCount, 4, 4);
TGW_LAYOUT_FIELD(TgwSecurityCheckDocsArg, reserved8, 8, 4);
TGW_LAYOUT_FIELD(TgwSecurityCheckDocsArg, bitmap, 12, 4);
TGW_LAYOUT_FIELD(TgwSecurityCheckDocsArg, docSet, 16, 4);
TGW_LAYOUT_FIELD(TgwSecurityCheckDocsArg, limit, 20, 4);
// Two 2-byte fields and five 4-byte fields give 4 + 20 = 24, so there is no padding.
static_assert(sizeof(TgwSecurityCheckDocsArg) == 24, "");

static_assert(std::is_standard_layout<TSecAcObject>::value, "");
TGW_LAYOUT_FIELD(TSecAcObject, type, 0, 4);
TGW_LAYOUT_FIELD(TSecAcObject, count, 4, 4);
TGW_LAYOUT_FIELD(TSecAcObject, reference, 8, 4);
static_assert(sizeof(TSecAcObject) == 12, "");

// Slot order: initialize, getModuleInfo, identify, finalize, authenticate,
// checkAccess, releaseObject, then the null slot.
static_assert(std::is_standard_layout<TSecAuthModule>::value, "");
// Slots are found by position: a slot inserted or swapped here shifts the others, even though the
// total might still look plausible.
TGW_LAYOUT_FIELD(TSecAuthModule, initialize, 0, 4);
TGW_LAYOUT_FIELD(TSecAuthModule, getModuleInfo, 4, 4);
TGW_LAYOUT_FIELD(TSecAuthModule, identify, 8, 4);
TGW_LAYOUT_FIELD(TSecAuthModule, finalize, 12, 4);
TGW_LAYOUT_FIELD(TSecAuthModule, authenticate, 16, 4);
TGW_LAYOUT_FIELD(TSecAuthModule, checkAccess, 20, 4);
TGW_LAYOUT_FIELD(TSecAuthModule, releaseObject, 24, 4);
TGW_LAYOUT_FIELD(TSecAuthModule, end, 28, 4);
static_assert(sizeof(TSecAuthModule) == 32, "");

static_assert(std::is_standard_layout<TgwSecUser>::value, "");
TGW_LAYOUT_FIELD(TgwSecUser, certificate, 0, 4);
TGW_LAYOUT_FIELD(TgwSecUser, userName, 4, 4);
TGW_LAYOUT_FIELD(TgwSecUser, password, 8, 4);
TGW_LAYOUT_FIELD(TgwSecUser, reserved12, 12, 4);
// This 20-byte member is embedded, not pointed to: 16 + 20 = 36 is where cookieStore starts, so a
// change in its size moves both fields after it.
TGW_LAYOUT_FIELD(TgwSecUser, certificateStorage, 16, 20);
TGW_LAYOUT_FIELD(TgwSecUser, cookieStore, 36, 4);
TGW_LAYOUT_FIELD(TgwSecUser, accessCache, 40, 4);
static_assert(sizeof(TgwSecUser) == 44, "");

static_assert(std::is_standard_layout<TSecCredItem>::value, "");
TGW_LAYOUT_FIELD(TSecCredItem, type, 0, 4);
TGW_LAYOUT_FIELD(TSecCredItem, value, 4, 4);
TGW_LAYOUT_FIELD(TSecCredItem, name, 8, 4);
TGW_LAYOUT_FIELD(TSecCredItem, reserved12, 12, 4);
static_assert(sizeof(TSecCredItem) == 16, "");

TGW_LAYOUT_FIELD(TSecCredential, count, 0, 4);
// Four bytes cannot hold a 16-byte TSecCredItem, so the items lie outside this record.
TGW_LAYOUT_FIELD(TSecCredential, items, 4, 4);
static_assert(sizeof(TSecCredential) == 8, "");

// The unpack request handed to TSecUnpackCredential.
TGW_LAYOUT_FIELD(TSecUnpackRq, size, 0, 2);
TGW_LAYOUT_FIELD(TSecUnpackRq, version, 2, 2);
// The reserved run covers bytes 4 to 15, which puts file at 16.
TGW_LAYOUT_FIELD(TSecUnpackRq, reserved4, 4, 12);
TGW_LAYOUT_FIELD(TSecUnpackRq, file, 16, 4);
TGW_LAYOUT_FIELD(TSecUnpackRq, reserved20, 20, 4);
TGW_LAYOUT_FIELD(TSecUnpackRq, reader, 24, 4);
static_assert(sizeof(TSecUnpackRq) == 28, "");

// The module identity httpdata and the information request.
TGW_LAYOUT_FIELD(TSecModuleIden, id, 0, 2);
// id ends at byte 2, and alignment leaves two padding bytes before name at 4.
TGW_LAYOUT_FIELD(TSecModuleIden, name, 4, 4);
TGW_LAYOUT_FIELD(TSecModuleIden, data, 8, 4);
static_assert(sizeof(TSecModuleIden) == 12, "");
TGW_LAYOUT_FIELD(TSecModuleRq, code, 0, 4);
TGW_LAYOUT_FIELD(TSecModuleRq, input, 4, 4);
TGW_LAYOUT_FIELD(TSecModuleRq, output, 8, 4);
TGW_LAYOUT_FIELD(TSecCredTemplates, requiredCount, 0, 4);
TGW_LAYOUT_FIELD(TSecCredTemplates, required, 4, 4);
TGW_LAYOUT_FIELD(TSecCredTemplates, optionalCount, 8, 4);
TGW_LAYOUT_FIELD(TSecCredTemplates, optional, 12, 4);

TGW_LAYOUT_FIELD(TSecSignOnRq, size, 0, 2);
TGW_LAYOUT_FIELD(TSecSignOnRq, version, 2, 2);
TGW_LAYOUT_FIELD(TSecSignOnRq, moduleId, 4, 2);
TGW_LAYOUT_FIELD(TSecSignOnRq, prepare, 6, 2);
// Four 2-byte fields fill bytes 0 to 7, so this one lands on 8 without padding.
TGW_LAYOUT_FIELD(TSecSignOnRq, repositoryId, 8, 4);
TGW_LAYOUT_FIELD(TSecSignOnRq, flags, 12, 4);
static_assert(sizeof(TSecSignOnRq) == 16, "");
