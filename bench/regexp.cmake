# SPDX-License-Identifier: Apache-2.0
# tgwhttp_regexec over typical repository URL patterns, beside POSIX regexec.
tgw_add_bench(regexp_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/regexp_bench.cpp)
