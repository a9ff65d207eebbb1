#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Cases for check_layers.py: small source trees, each with the violation it
must report (or none), so the layering check is shown able to fail."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# name, files of the tree (path -> text), text expected in the report ("" = clean)
CASES = [
    ("clean tree", {
        "base/a.h": "#include <stdint.h>\n",
        "http/inet.h": '#include "http/http_base.h"\n#include "tgwhttp/http.h"\n',
        "http/inet.cpp": '#include "http/inet.h"\n#include "http/socket.h"\n#include "xam.h"\n',
        "http/socket.h": '#include "http/http_base.h"\n',
        "http/http_base.h": '#include "base/a.h"\n',
        "frame/x.cpp": '#include "http/inet.h"\n#include "config/c.h"\n#include "stream/s.h"\n',
        "stream/s.h": '#include "security/f.h"\n',
        "security/f.h": '#include "config/c.h"\n',
        "config/c.h": '#include "base/a.h"\n',
        "CMakeLists.txt": "# links platform/ stand-ins by target name\nadd_library(x)\n",
    }, ""),
    ("http includes a gateway header", {
        "http/req.cpp": '#include "frame/ugw_drvr.h"\n',
    }, "http/req.cpp:1: #include \"frame/ugw_drvr.h\": http/ is below frame/"),
    ("cookies includes http", {
        "cookies/c.cpp": '\n#include "http/inet.h"\n',
    }, "cookies/c.cpp:2"),
    ("base includes cookies", {
        "base/r.h": '#include "cookies/c.h"\n',
    }, "base/ is below cookies/"),
    ("src names platform/ in an include", {
        "http/s.cpp": '#include "platform/xam/xam_impl.h"\n',
    }, "must not include platform/"),
    ("src names platform/ in its build file", {
        "CMakeLists.txt": "target_include_directories(x PRIVATE ../platform/xam)\n",
    }, "CMakeLists.txt:1: names platform/"),
    ("circle inside http through source files", {
        "http/http.h": "", "http/http.cpp": '#include "http/inet.h"\n',
        "http/inet.h": "", "http/inet.cpp": '#include "http/socket.h"\n',
        "http/socket.h": "", "http/socket.cpp": '#include "http/http.h"\n',
    }, "include circle: http -> inet -> socket -> http"),
    ("config includes the session's frame", {
        "config/ugw_cfg.cpp": '#include "frame/ugw_drvr.h"\n',
    }, "config/ is below frame/"),
    ("security includes stream", {
        "security/check.cpp": '#include "stream/ugw_strm.h"\n',
    }, "security/ is below stream/"),
    ("stream includes frame", {
        "stream/s.cpp": '#include "frame/methods.h"\n',
    }, "stream/ is below frame/"),
    ("circle inside a gateway folder", {
        "security/a.h": "", "security/a.cpp": '#include "security/b.h"\n',
        "security/b.h": '#include "security/a.h"\n',
    }, "security/: include circle: a -> b -> a"),
    ("bare include of a neighbour", {
        "http/a.cpp": '#include "b.h"\n', "http/b.h": "",
    }, "name their folder"),
]


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as src:
                for rel, text in files.items():
                    path = os.path.join(src, rel)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w") as f:
                        f.write(text)
                report = "\n".join(check_layers.check(src))
                if expected:
                    self.assertIn(expected, report)
                else:
                    self.assertEqual(report, "")


if __name__ == "__main__":
    unittest.main()
