/* Connections of the HTTP client: HttpOpen and HttpClose (exported, declared
 * in tgwhttp/http.h) with the proxy's CONNECT tunnel for https. Log lines go to
 * module "inet". */
#ifndef TGW_SRC_INET_H
#define TGW_SRC_INET_H

#include <stdint.h>

#include "tgwhttp/http.h"

/* Size of the work area of a connection and of a download. */
constexpr int32_t kHttpWorkSize = 16234;

#endif
