#!/usr/bin/env python3
"""The layering check on small trees that use the real architecture page."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, 'check_layering.py')
PAGE = os.path.join(os.path.dirname(HERE), 'docs', 'ARCHITECTURE.md')

# A tree that keeps every rule.
CLEAN = {
    'support/strings/text.h': '#pragma once\n',
    'support/strings/testing/counter.h': '#include "support/strings/text.h"\n',
    'files/file.h': '#include "support/strings/text.h"\n',
    'files/file.cpp': '#include "files/file.h"\n\n#include <vector>\n',
    'files/file_test.cpp': ('#include "files/file.h"\n'
                            '#include "support/strings/testing/counter.h"\n'
                            '#include "tools/testsupport/temp.h"\n'),
    'tools/testsupport/temp.h': '#include "files/file.h"\n',
    'frontend/main.cpp': '#include "files/file.h"\n',
    'fuzz/file_fuzz.cpp': '#include "frontend/main.cpp"\n#include "tools/testsupport/temp.h"\n',
}


class LayeringCheck(unittest.TestCase):
    def run_on(self, extra):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, 'docs'))
        shutil.copy(PAGE, os.path.join(root, 'docs', 'ARCHITECTURE.md'))
        for path, text in {**CLEAN, **extra}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)

    def test_clean_tree_passes(self):
        result = self.run_on({})
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, '')

    def test_planted_faults_are_named_with_file_and_line(self):
        cases = [
            # an include that runs back up the order
            ({'support/strings/bad.cpp': '#include "support/strings/text.h"\n'
                                         '#include "files/file.h"\n'},
             'support/strings/bad.cpp:2: "files/file.h": support/ may include only from'),
            # settings and diff stand side by side: neither uses the other
            ({'diff/diff.cpp': '#include "files/file.h"\n#include "settings/store.h"\n',
              'settings/store.h': '#pragma once\n'},
             'diff/diff.cpp:2: "settings/store.h": diff/ may include only from'),
            # a bare name instead of the path from the root
            ({'files/other.cpp': '\n#include "file.h"\n'},
             'files/other.cpp:2: "file.h" is not a path from the repository root'),
            # library code using test-only code
            ({'files/leak.cpp': '#include "support/strings/testing/counter.h"\n'},
             'files/leak.cpp:1: "support/strings/testing/counter.h": only tests may include'),
            # test support is for tests only
            ({'files/helper.cpp': '#include "tools/testsupport/temp.h"\n'},
             'files/helper.cpp:1: "tools/testsupport/temp.h": files/ may include only from'),
        ]
        for files, expected in cases:
            with self.subTest(expected=expected):
                result = self.run_on(files)
                self.assertEqual(result.returncode, 1)
                self.assertIn(expected, result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)


if __name__ == '__main__':
    unittest.main()
