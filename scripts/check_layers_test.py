#!/usr/bin/env python3
"""The layer check on a small table: each kind of link it must refuse or allow."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

TABLE = """
layer 1 base uses -: core
layer 2 platform uses 1 ordered: platform sqlite
layer 3 engine uses 1 2 ordered: engine/a engine/b
layer 4 services uses 1 2 3 apart noqt: app/*
layer 5 host uses 1 2 3: app/host
share app/one/shared with app/two: built into the second service
"""


def links(*rows):
    return ''.join('%s\t%s\t%s\n' % (name, folder, ' '.join(deps)) for name, folder, deps in rows)


BASE = [('core', 'core', []), ('platform', 'platform', ['core']), ('sqlite', 'sqlite', ['platform']),
        ('engine_a', 'engine/a', ['platform']), ('engine_b', 'engine/b', ['engine_a']),
        ('one', 'app/one', ['engine_b']), ('one_core', 'app/one/core', ['one']),
        ('one_shared', 'app/one/shared', ['core']), ('two', 'app/two', ['one_shared']),
        ('host', 'app/host', ['engine_b', 'Qt5::Widgets'])]


class LayerCheck(unittest.TestCase):
    def faults(self, *extra):
        return check_layers.check(TABLE, links(*(BASE + list(extra))))

    def test_the_table_as_built_passes(self):
        self.assertEqual(self.faults(), [])

    def test_refused_links_name_the_link(self):
        cases = [
            (('platform2', 'platform', ['engine_a']), 'platform2 (platform) links engine_a'),  # upward
            (('sqlite2', 'platform', ['sqlite']), 'not before it'),  # against the row's order
            (('one2', 'app/one', ['two']), 'sideways'),  # between services
            (('two2', 'app/two', ['one_core']), 'sideways'),  # a share covers only its folder
            (('one3', 'app/one', ['Qt5::Core']), 'uses no Qt'),
            (('stray', 'elsewhere', []), 'in no layer'),
            (('engine_c', 'engine/b', ['host']), 'does not use layer 5'),
        ]
        for row, text in cases:
            with self.subTest(row=row):
                found = self.faults(row)
                self.assertEqual(len(found), 1, found)
                self.assertIn(text, found[0])

    def test_an_unreadable_line_is_an_error(self):
        with self.assertRaises(ValueError):
            check_layers.check(TABLE + 'layer x: y\n', '')


if __name__ == '__main__':
    unittest.main()
