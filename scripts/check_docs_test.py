#!/usr/bin/env python3
"""The docs check on a small tree of its own: a page that names only what
exists passes, and each kind of name that is gone fails with its line."""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_docs.py')

GUIDE = """# Guide

![picture](architecture.svg)

1. `lib/src/reader.cpp` `Reader::open()`: publishes on `kavex/media/command/mediaadd`.
2. `lib/web/page.js` `onAnswer()` and the worker's `kavex/worker/<job>/status/progress`.
- `KXMsgAddMediaReq` from `lib/` and the [other page](other.md).
"""

SOURCES = {
    'lib/src/reader.cpp': 'int Reader::open() { return publish("kavex/media/command/mediaadd"); }\n'
                          'void Writer::close() {}\n',
    'lib/web/page.js': 'P.onAnswer = function () {}; var t = "status/progress"; // worker\n',
    'lib/include/messages.h': 'class KXMsgAddMediaReq {};\n',
    'docs/other.md': '# Other\n',
    'docs/architecture.dot': 'digraph g { a -> b; }\n',
}


def picture_for(dot_text):
    digest = hashlib.sha256(dot_text.encode()).hexdigest()
    return '<?xml version="1.0"?>\n<!-- made from architecture.dot sha256 %s by scripts/render-docs.sh -->\n<svg/>\n' % digest


class CheckDocsTest(unittest.TestCase):
    def run_check(self, guide=GUIDE, change=None):
        with tempfile.TemporaryDirectory() as repo:
            files = dict(SOURCES)
            files['docs/architecture.md'] = guide
            files['docs/architecture.svg'] = picture_for(files['docs/architecture.dot'])
            files.update(change or {})
            for path, text in files.items():
                full = os.path.join(repo, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, 'w') as f:
                    f.write(text)
            done = subprocess.run([sys.executable, CHECK, repo], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_a_page_naming_what_exists_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_each_name_that_is_gone_fails_with_its_line(self):
        cases = [
            ('a file', GUIDE.replace('lib/src/reader.cpp', 'lib/src/gone.cpp'), None, 'architecture.md:5: `lib/src/gone.cpp`'),
            ('a function', GUIDE.replace('Reader::open()', 'Reader::shut()'), None, '`Reader::shut()` is not found'),
            # A road step names the file its function is in; a function moved elsewhere is caught.
            ('a moved function', GUIDE.replace('Reader::open()', 'Writer::close()'),
             {'lib/src/reader.cpp': 'int Reader::open() { return publish("kavex/media/command/mediaadd"); }\n',
              'lib/src/writer.cpp': 'void Writer::close() {}\n'}, '`Writer::close()` is not found in lib/src/reader.cpp'),
            ('a topic', GUIDE.replace('command/mediaadd', 'command/mediagone'), None, 'topic `kavex/media/command/mediagone`'),
            ('a placeholder topic', GUIDE.replace('status/progress', 'status/gone'), None, '<job>/status/gone'),
            ('a class', GUIDE.replace('KXMsgAddMediaReq', 'KXMsgGoneReq'), None, '`KXMsgGoneReq` is in no source file'),
            ('a link', GUIDE.replace('other.md', 'missing.md'), None, 'link to missing.md'),
            ('a stale picture', GUIDE, {'docs/architecture.dot': 'digraph g { a -> c; }\n'}, 'not made from the current'),
        ]
        for what, guide, change, expected in cases:
            with self.subTest(what):
                code, out = self.run_check(guide, change)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == '__main__':
    unittest.main()
