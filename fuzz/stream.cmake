# SPDX-License-Identifier: Apache-2.0
# The token loop of a local-file stream on arbitrary index fields, key and
# file contents.
tgw_add_fuzz(token_loop_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/token_loop_fuzz.cpp
             LIBS tgwfuzzsupport CORPUS ${CMAKE_CURRENT_LIST_DIR}/token_loop_corpus)
