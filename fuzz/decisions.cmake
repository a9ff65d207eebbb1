# SPDX-License-Identifier: Apache-2.0
# The gateway's decisions against a loopback web server that answers from the
# input: the result-set check and DocExist (who sees what), the sign-on with
# a Basic login page and with a login form, and the request header built from
# the configured header, the out-of-band text and a cookie credential.
tgw_add_fuzz(access_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_fuzz.cpp
             LIBS tgwfuzzsupport CORPUS ${CMAKE_CURRENT_LIST_DIR}/access_corpus)
tgw_add_fuzz(signon_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/signon_fuzz.cpp
             LIBS tgwfuzzsupport CORPUS ${CMAKE_CURRENT_LIST_DIR}/signon_corpus)
tgw_add_fuzz(header_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/header_fuzz.cpp
             LIBS tgwfuzzsupport CORPUS ${CMAKE_CURRENT_LIST_DIR}/header_corpus)
