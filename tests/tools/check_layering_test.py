#!/usr/bin/env python3
"""The layering check on small trees of its own: a good tree passes, a
wrong-way edge, an unknown include and a malformed table fail."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                     "..", "..", "tools", "layering", "check_layering.py")

TABLE = """# a small table
common -> platform  # strings over OS services
net/http -> common  # CCString
"""


class LayeringCheckTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.table = os.path.join(self.root, "allowed-edges.txt")
        self.write("allowed-edges.txt", TABLE)
        self.write("platform/files.h", "#pragma once\n#include <cstdio>\n")
        self.write("common/cc_string.h", '#pragma once\n#include "platform/files.h"\n')
        self.write("net/http/http.cpp", '#include "net/http/http.h"\n#include "common/cc_string.h"\n')
        self.write("net/http/http.h", "#pragma once\n")
        self.write("tests/common/helper.h", "#pragma once\n")
        self.write("tests/common/a_test.cpp", '#include "helper.h"\n')

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)

    def check(self):
        return subprocess.run([sys.executable, CHECK, "--root", self.root, "--table", self.table],
                              capture_output=True, text=True, check=False)

    def test_good_tree_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("4 includes checked", result.stdout)

    def test_wrong_way_edge_names_file_line_and_edge(self):
        self.write("platform/files.cpp", '#include "platform/files.h"\n\n#include "common/cc_string.h"\n')
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn('platform/files.cpp:3: #include "common/cc_string.h" is the edge platform -> common',
                      result.stdout)
        self.assertEqual(result.stdout.count("\n"), 1, result.stdout)

    def test_generated_header_is_a_node_of_its_own(self):
        self.write("platform/registry.cpp", '#include "build_config.h"\n')
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("is the edge platform -> build_config.h", result.stdout)
        self.write("allowed-edges.txt", TABLE + "platform -> build_config.h  # to be removed: x\n")
        self.assertEqual(self.check().returncode, 0)

    def test_include_of_no_known_folder_fails(self):
        self.write("common/path.cpp", '#include "nowhere/thing.h"\n')
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn('common/path.cpp:1: #include "nowhere/thing.h" names no folder', result.stdout)

    def test_unused_edge_to_be_removed_is_noted(self):
        self.write("allowed-edges.txt", TABLE + "plugin -> common  # to be removed: gone\n")
        result = self.check()
        self.assertEqual(result.returncode, 0)
        self.assertIn("plugin -> common is no longer used", result.stderr)

    def test_malformed_table_fails(self):
        for line in ("common -> platform\n", "common -> nowhere  # x\n", "common -> common  # x\n"):
            with self.subTest(line=line):
                self.write("allowed-edges.txt", line)
                result = self.check()
                self.assertEqual(result.returncode, 2)
                self.assertIn("allowed-edges.txt:1:", result.stderr)


if __name__ == "__main__":
    unittest.main()
