# SPDX-License-Identifier: Apache-2.0
# The login form parser and the login body on arbitrary page bytes.
tgw_add_fuzz(login_form_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_form_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/form_corpus)
