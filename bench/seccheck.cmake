# SPDX-License-Identifier: Apache-2.0
# Result-set check: 10,000 documents on 10 loopback web servers (127.0.0.2
# to 127.0.0.11) in WEBSERVER mode with the user's access cache, beside the
# same set in DOCUMENT mode; prints the requests the servers counted and the
# per-document cost beyond the cache lookup.
#   cmake --build DIR --target seccheck_bench && DIR/bench/seccheck_bench
tgw_add_bench(seccheck_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/seccheck_bench.cpp)
