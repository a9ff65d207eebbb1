// SPDX-License-Identifier: Apache-2.0
// A small loadable module that the dynamic loading test finds beside
// libxam30.so by its bare name.
extern "C" __attribute__((visibility("default"))) int xam_dltest_answer() {
    return 42;
}
