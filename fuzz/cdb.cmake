# SPDX-License-Identifier: Apache-2.0
# The configuration database's reader, check and writer on arbitrary text.
tgw_add_fuzz(cdb_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdb_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/cdb_corpus)
