# SPDX-License-Identifier: Apache-2.0
# Streaming a local file: StreamNew and the token loop beside a plain read of
# the same 64 MiB file into memory, interleaved in one run, with the ratio of
# their median times; and tokens per second for a small document.
# Run in a build dir configured with -DCMAKE_BUILD_TYPE=Release -DTGWHTTP_BENCH=ON:
#   cmake --build DIR --target stream_bench && DIR/bench/stream_bench [ROUNDS]
tgw_add_bench(stream_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_bench.cpp)
