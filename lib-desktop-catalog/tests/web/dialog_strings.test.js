'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { dialogPage, until } = require('./dialog_harness');

const WEB = path.join(__dirname, '..', '..', 'web');
const LANGUAGES = ['de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'zh'];

function flat(obj, prefix = '') {
  return Object.entries(obj).flatMap(([k, v]) => (typeof v === 'object' ? flat(v, prefix + k + '.') : [[prefix + k, v]]));
}

test('every language has every text of the English tables, with the same placeholders', () => {
  for (const [dir, name] of [['share', 'KavexShareDialog'], ['dialogs', 'KavexMediaDialogs']]) {
    const read = (lang) => new Map(flat(JSON.parse(fs.readFileSync(path.join(WEB, dir, `${name}.i18n.${lang}_XX.json`), 'utf8'))));
    const en = read('en');
    for (const lang of LANGUAGES) {
      const table = read(lang);
      assert.deepStrictEqual([...table.keys()], [...en.keys()], `${name} ${lang}`);
      for (const [key, text] of en) {
        assert.deepStrictEqual(table.get(key).match(/\{[A-Z_]+\}/g), text.match(/\{[A-Z_]+\}/g), `${name} ${lang} ${key}`);
      }
    }
  }
});

test('the dialogs speak the user\'s language, also from a folder the page gave as a file address', async () => {
  const p = await dialogPage({ page: { language: 'de' } });
  const d = p.w.KavexMediaDialogs.install({ stringsFolder: 'file://' + WEB + '/dialogs/' });
  await until(p.w, () => d.info.strings.loaded() && d.info.strings.get('DELETE.HEADER') !== 'ARE YOU SURE?');
  p.w.KavexMediaDialogs.showDelete([{ zemi: 'a' }], 'x');
  await p.settle();
  assert.strictEqual(p.q('.delete--confirm').textContent, 'Löschen');
  assert.strictEqual(p.w.KavexMediaDialogs.format.kind({ type: 'burst' }, d.info.strings), 'Serienbild');
});
