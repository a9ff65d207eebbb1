# SPDX-License-Identifier: Apache-2.0
# The gateway's configuration reader and writer on arbitrary file text.
tgw_add_fuzz(config_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/config_corpus)
