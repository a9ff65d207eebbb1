// SPDX-License-Identifier: Apache-2.0
// Placeholder source: tgwhttp.so is made of the whole tgwcore archive.
