// Every edit-list and export job document the tests see the page build, written one a file into the
// folder KZ_PLAYER_DOCUMENTS names (nothing is written without it). The engine's readers check them there.
'use strict';
const fs = require('fs');
const path = require('path');

const folder = process.env.KZ_PLAYER_DOCUMENTS || '';
const prefix = path.basename(process.argv[1] || 'node', '.js') + '-' + process.pid;
let count = 0;

function keep(label, doc) {
  if (!folder) return;
  const text = typeof doc === 'string' ? doc : JSON.stringify(doc);
  fs.writeFileSync(path.join(folder, `${prefix}-${String(++count).padStart(4, '0')}-${label}.json`), text);
}

module.exports = { keep, enabled: () => folder !== '' };
