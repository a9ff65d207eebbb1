# SPDX-License-Identifier: Apache-2.0
# tgwhttp_regcomp and tgwhttp_regexec on arbitrary pattern and subject.
tgw_add_fuzz(regexp_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/regexp_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/regexp_corpus)
