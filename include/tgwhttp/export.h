// SPDX-License-Identifier: Apache-2.0
/* The one export macro of tgwhttp.so. Everything else in the plug-in is
 * compiled with hidden visibility; a symbol is public only when its
 * declaration carries TGW_EXPORT, and then with C linkage. */
#ifndef TGWHTTP_EXPORT_H
#define TGWHTTP_EXPORT_H

#ifdef __cplusplus
#define TGW_EXTERN_C extern "C"
#else
#define TGW_EXTERN_C
#endif

#define TGW_EXPORT TGW_EXTERN_C __attribute__((visibility("default")))

#endif
