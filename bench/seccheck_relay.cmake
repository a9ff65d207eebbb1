# SPDX-License-Identifier: Apache-2.0
# The result-set check over a delaying relay in front of loopback nginx:
# 1,000 documents in DOCUMENT mode over http and https (a private CA made by
# tests/tls/make_certs.sh), on 1 and 10 servers, at D = 0 and 2 ms, for the
# default configuration and concurrency 8.
#   scripts/build.sh bench && build/bench/bench/seccheck_relay_bench [--rounds=N]
tgw_add_bench(seccheck_relay_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/seccheck_relay_bench.cpp)
target_compile_definitions(seccheck_relay_bench PRIVATE
  TGW_MAKE_CERTS="${CMAKE_SOURCE_DIR}/tests/tls/make_certs.sh")
add_dependencies(seccheck_relay_bench tssl_us)
