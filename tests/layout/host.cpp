// SPDX-License-Identifier: Apache-2.0
// Offsets and sizes of the host kit's session, collection, index, user and
// security records in the 32-bit layout. Each row checks a field's offset
// and its width.
#include <cstddef>
#include <type_traits>

#include "xam.h"
#include "xam_user.h"

// Holds the host kit's records to fixed byte positions at compile time, using a FIELD macro
// defined here instead of the shared header. In most of the records the reserved stretches have
// rows of their own, so the rows join end to end and the last one must meet the asserted size. The
// function tables are different: there a field's offset is its slot number times 4, and order is
// what matters.
static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

// The null pointer is never followed, because sizeof does not evaluate its operand. The second
// assertion has no semicolon, so each use supplies it. A failure names the field, as in
// "XamSessionInfoRq.size offset".
#define FIELD(type, field, offset, width)                                         \
    static_assert(offsetof(type, field) == (offset), #type "." #field " offset"); \
    static_assert(sizeof(((type *)0)->field) == (width), #type "." #field " width")

static_assert(std::is_standard_layout<XamSessionInfoRq>::value, "");
FIELD(XamSessionInfoRq, size, 0, 2);
FIELD(XamSessionInfoRq, version, 2, 2);
// Eight bytes from 4 put kind at 12; the 44 reserved bytes from 16 then end exactly at 60.
FIELD(XamSessionInfoRq, reserved4, 4, 8);
FIELD(XamSessionInfoRq, kind, 12, 4);
FIELD(XamSessionInfoRq, reserved16, 16, 44);
static_assert(sizeof(XamSessionInfoRq) == 60, "");

static_assert(std::is_standard_layout<XamSessionInfo>::value, "");
FIELD(XamSessionInfo, size, 0, 2);
FIELD(XamSessionInfo, version, 2, 2);
FIELD(XamSessionInfo, reserved4, 4, 28);
FIELD(XamSessionInfo, reserved32, 32, 2);
// Four 16-bit fields run from 32 to 39. Swapping the two masks would keep the size but fail their
// offset checks.
FIELD(XamSessionInfo, messageMask, 34, 2);
FIELD(XamSessionInfo, traceMask, 36, 2);
FIELD(XamSessionInfo, reserved38, 38, 2);
FIELD(XamSessionInfo, reserved40, 40, 28);
FIELD(XamSessionInfo, owner, 68, 4);
static_assert(sizeof(XamSessionInfo) == 72, "");
// Offset 12 is slot index 3, the fourth entry. The table's size is not asserted, so entries added
// after this one pass, while one inserted before it fails.
FIELD(XamSessionFuncs, sessionInfo, 12, 4);
FIELD(XamInfoOwnerFuncs, release, 16, 4);

static_assert(std::is_standard_layout<XamCollInfoRq>::value, "");
FIELD(XamCollInfoRq, size, 0, 2);
FIELD(XamCollInfoRq, version, 2, 2);
FIELD(XamCollInfoRq, reserved4, 4, 32);
static_assert(sizeof(XamCollInfoRq) == 36, "");
static_assert(std::is_standard_layout<XamCollInfo>::value, "");
FIELD(XamCollInfo, size, 0, 2);
FIELD(XamCollInfo, version, 2, 2);
// The owner sits near the front here but at 68 in XamSessionInfo, so the two records cannot be
// read through one common layout.
FIELD(XamCollInfo, owner, 4, 4);
FIELD(XamCollInfo, reserved8, 8, 8);
FIELD(XamCollInfo, directory, 16, 4);
FIELD(XamCollInfo, name, 20, 4);
static_assert(sizeof(XamCollInfo) == 24, "");
FIELD(XamCollectionFuncs, collectionInfo, 44, 4);  // the twelfth entry
FIELD(XamCollInfoOwnerFuncs, release, 48, 4);      // the thirteenth entry

static_assert(std::is_standard_layout<XamDocSetReadRq>::value, "");
FIELD(XamDocSetReadRq, size, 0, 2);
FIELD(XamDocSetReadRq, version, 2, 2);
FIELD(XamDocSetReadRq, docSet, 4, 4);
FIELD(XamDocSetReadRq, firstDoc, 8, 4);
FIELD(XamDocSetReadRq, docCount, 12, 4);
FIELD(XamDocSetReadRq, kind, 16, 4);
FIELD(XamDocSetReadRq, reserved20, 20, 4);
FIELD(XamDocSetReadRq, maxValueLength, 24, 2);
// Shares the word at 24 with maxValueLength. The count is 16 bits wide in the request but 32 bits
// in XamDocSetReadResult.
FIELD(XamDocSetReadRq, fieldCount, 26, 2);
FIELD(XamDocSetReadRq, fieldNames, 28, 4);
FIELD(XamDocSetReadRq, user, 32, 4);
static_assert(sizeof(XamDocSetReadRq) == 36, "");
static_assert(std::is_standard_layout<XamDocSetReadResult>::value, "");
FIELD(XamDocSetReadResult, size, 0, 2);
FIELD(XamDocSetReadResult, version, 2, 2);
FIELD(XamDocSetReadResult, reserved4, 4, 4);
FIELD(XamDocSetReadResult, docCount, 8, 4);
FIELD(XamDocSetReadResult, fieldCount, 12, 4);
FIELD(XamDocSetReadResult, reserved16, 16, 4);
FIELD(XamDocSetReadResult, values, 20, 4);
static_assert(sizeof(XamDocSetReadResult) == 24, "");

static_assert(std::is_standard_layout<XamCertRq>::value, "");
FIELD(XamCertRq, size, 0, 2);
FIELD(XamCertRq, version, 2, 2);
FIELD(XamCertRq, moduleId, 4, 2);
// Names the two bytes that alignment would otherwise leave as padding before the 32-bit
// repositoryId.
FIELD(XamCertRq, reserved6, 6, 2);
FIELD(XamCertRq, repositoryId, 8, 4);
FIELD(XamCertRq, reserved12, 12, 8);
static_assert(sizeof(XamCertRq) == 20, "");

static_assert(std::is_standard_layout<TSecCertificate>::value, "");
FIELD(TSecCertificate, moduleId, 0, 2);
FIELD(TSecCertificate, reserved2, 2, 2);
FIELD(TSecCertificate, repositoryId, 4, 4);
FIELD(TSecCertificate, flags, 8, 4);
FIELD(TSecCertificate, payloadSize, 12, 4);
FIELD(TSecCertificate, payload, 16, 4);
// Must agree with the 20-byte certificateStorage checked in TgwSecUser in security.cpp.
static_assert(sizeof(TSecCertificate) == 20, "");
FIELD(TSecCookieCredential, type, 0, 4);
// Name comes before value here; TSecCredItem in security.cpp has them the other way round.
FIELD(TSecCookieCredential, name, 4, 4);
FIELD(TSecCookieCredential, value, 8, 4);
static_assert(sizeof(TSecCookieCredential) == 12, "");
FIELD(TSecAcObject, type, 0, 4);
FIELD(TSecAcObject, count, 4, 4);
FIELD(TSecAcObject, reference, 8, 4);
static_assert(sizeof(TSecAcObject) == 12, "");
// Eight 4-byte slots make 32 bytes. security.cpp asserts the same table and TSecAcObject, so a
// layout change must be made in both places.
FIELD(TSecAuthModule, initialize, 0, 4);
FIELD(TSecAuthModule, getModuleInfo, 4, 4);
FIELD(TSecAuthModule, identify, 8, 4);
FIELD(TSecAuthModule, finalize, 12, 4);
FIELD(TSecAuthModule, authenticate, 16, 4);
FIELD(TSecAuthModule, checkAccess, 20, 4);
FIELD(TSecAuthModule, releaseObject, 24, 4);
FIELD(TSecAuthModule, end, 28, 4);
static_assert(sizeof(TSecAuthModule) == 32, "");
