# SPDX-License-Identifier: Apache-2.0
# Request loop: a 1 KiB document per request on a fresh connection, through
# HttpGet beside libcurl (used only here), on one loopback server in one run;
# prints requests per second and the ratio HttpGet/libcurl.
# Run in a build dir configured with -DCMAKE_BUILD_TYPE=Release -DTGWHTTP_BENCH=ON:
#   cmake --build DIR --target service_bench && DIR/bench/service_bench
find_package(CURL REQUIRED)
tgw_add_bench(service_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp
              LIBS CURL::libcurl)
