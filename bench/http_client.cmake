# SPDX-License-Identifier: Apache-2.0
# HTTP client: url_parse and hostname_lookup per call, a cache hit beside
# getaddrinfo("localhost") and the portability layer's resolver call.
# Run:  scripts/build.sh bench && build/bench/bench/http_client_bench
# (or in any build dir configured with -DCMAKE_BUILD_TYPE=Release -DTGWHTTP_BENCH=ON:
#  cmake --build DIR --target http_client_bench && DIR/bench/http_client_bench)
tgw_add_bench(http_client_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_client_bench.cpp)
