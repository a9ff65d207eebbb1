# SPDX-License-Identifier: Apache-2.0
# The security framework's unpacking of packed credentials from arbitrary
# bytes, with the round trip of what it accepts.
tgw_add_fuzz(credential_unpack_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/credential_unpack_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/credential_corpus)
