# SPDX-License-Identifier: Apache-2.0
# The cookie client: Set-Cookie values through CCookie::Init, the store and
# the header parser; HTTP date texts through DateFromStrGmt.
tgw_add_fuzz(cookie_init_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cookie_init_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/cookies_corpus/init)
tgw_add_fuzz(http_date_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_date_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/cookies_corpus/date)
