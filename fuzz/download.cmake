# SPDX-License-Identifier: Apache-2.0
# HttpDownload (and HttpGetReply) on arbitrary server bytes, delivered through
# a socket pair: the first byte picks the mode, the rest is what the server
# sends before it closes.
tgw_add_fuzz(download_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_fuzz.cpp
             CORPUS ${CMAKE_CURRENT_LIST_DIR}/download_corpus)
