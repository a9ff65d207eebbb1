/* The URL parser of the HTTP client: splits an absolute http or https URL into
 * the client record's URL fields and normalises its path. The exported
 * url_parse and Tolower are declared in tgwhttp/http.h. */
#ifndef TGW_SRC_URL_H
#define TGW_SRC_URL_H

#include "tgwhttp/http.h"

/* Replaces each "/./" of path by "/", in place. */
void remove_dot(char *path);
/* Removes "/segment/../" pairs from the front of path, in place, stopping at
 * a "/../" that opens the path or that has no segment before it. */
void remove_dotdot(char *path);

#endif
