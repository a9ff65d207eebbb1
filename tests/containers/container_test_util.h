// SPDX-License-Identifier: Apache-2.0
// Helpers of the container tests: the shared test helpers (error-function
// recorder, log, strings with a chosen CRC) under the area's own namespace.
#ifndef TGW_TESTS_CONTAINERS_UTIL_H
#define TGW_TESTS_CONTAINERS_UTIL_H

#include "test_util.h"

namespace cont_test {
using namespace tgwtest;
}  // namespace cont_test

#endif
