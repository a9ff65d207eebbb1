# SPDX-License-Identifier: Apache-2.0
# Document download: our client beside libcurl (used only here) and a plain
# socket bound, bodies of 1 KiB, 1 MiB and 64 MiB on a loopback server, with
# the time ratios and the peak memory of a 64 MiB body printed at the end.
# Run:  scripts/build.sh bench && build/bench/bench/download_bench
# (or in any build dir configured with -DCMAKE_BUILD_TYPE=Release -DTGWHTTP_BENCH=ON:
#  cmake --build DIR --target download_bench && DIR/bench/download_bench)
find_package(CURL REQUIRED)
tgw_add_bench(download_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp
              LIBS CURL::libcurl)
