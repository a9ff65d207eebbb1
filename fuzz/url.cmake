# SPDX-License-Identifier: Apache-2.0
# url_parse on arbitrary URL text, with structural checks of the fields.
tgw_add_fuzz(url_parse_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_parse_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/url_corpus)
