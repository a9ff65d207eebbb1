# SPDX-License-Identifier: Apache-2.0
# Cookies: CCookieTree::GetCookies and the Cookie header for 1,000 stored
# cookies over 100 domains, against a std::unordered_map jar with the same
# rules, at 1 and 8 threads.
# Run in a build dir configured with -DCMAKE_BUILD_TYPE=Release -DTGWHTTP_BENCH=ON:
#   cmake --build DIR --target cookies_bench && DIR/bench/cookies_bench
tgw_add_bench(cookies_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cookies_bench.cpp)
