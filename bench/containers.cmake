# SPDX-License-Identifier: Apache-2.0
# Containers: CStringsTree lookups against std::unordered_set<std::string>
# behind std::shared_mutex on one thread, and the reader scaling of both
# (N threads at once, --threads=N, default 8).
# Run:  scripts/build.sh bench && build/bench/bench/strings_tree_bench
# (or in any build dir configured with -DCMAKE_BUILD_TYPE=Release -DTGWHTTP_BENCH=ON:
#  cmake --build DIR --target strings_tree_bench && DIR/bench/strings_tree_bench)
tgw_add_bench(strings_tree_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/strings_tree_bench.cpp)
