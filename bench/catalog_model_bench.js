// The media library model with a large library, in jsdom: the first full
// answer of N records, then added media one record at a time, then an import's
// batches (300 records each, as the page's media twin passes them on every 2 s)
// onto the library, beside node's own JSON.stringify and Array.prototype.sort
// over the same records.
//
// Run: node bench/catalog_model_bench.js [records] [additions]
'use strict';
const path = require('path');
const { catalogPage, media } = require(path.join(__dirname, '..', 'lib-desktop-catalog', 'tests', 'web', 'catalog_harness'));

const N = Number(process.argv[2]) || 50000;
const ADDS = Number(process.argv[3]) || 100;

function ms(t0) { return Number(process.hrtime.bigint() - t0) / 1e6; }
function day(i) { return `2024-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`; }

(async () => {
  const page = await catalogPage();
  const model = new page.ZMR.classes.KavexMediaModel2();
  const records = [];
  for (let i = 0; i < N; i++) {
    records.push(media({ zemi: 'z' + i, date: `${day(i)}T${String(i % 24).padStart(2, '0')}:00:00`,
      import_date: `${day(i * 7)}T10:00:00`, file_name: `KAVX${i}.MP4` }));
  }
  const answer = JSON.stringify({ request_id: 'KavexMediaModel2', media: records });
  page.bridges.KavexMediaService.ServiceReady.emit();

  let t0 = process.hrtime.bigint();
  page.bridges.KavexMediaService.MediaInfo.emit(answer);
  const first = ms(t0);

  const adds = [];
  for (let i = 0; i < ADDS; i++) {
    const one = JSON.stringify({ request_id: 'automatic', media: [media({ zemi: 'new' + i, date: '2025-01-01T00:00:00' })] });
    t0 = process.hrtime.bigint();
    page.bridges.KavexMediaService.AddMedia.emit(one);
    adds.push(ms(t0));
  }
  adds.sort((a, b) => a - b);

  const batches = [];
  for (let b = 0; b < 20; b++) {
    const list = [];
    for (let i = 0; i < 300; i++) list.push(media({ zemi: `imp${b}_${i}`, date: `${day(b * 300 + i)}T12:00:00` }));
    const text = JSON.stringify({ request_id: 'automatic', media: list });
    t0 = process.hrtime.bigint();
    page.bridges.KavexMediaService.AddMedia.emit(text);
    batches.push(ms(t0));
  }
  batches.sort((a, b) => a - b);

  t0 = process.hrtime.bigint();
  const text = JSON.stringify(records);
  const stringify = ms(t0);
  const copy = records.slice();
  t0 = process.hrtime.bigint();
  copy.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  const sort = ms(t0);

  console.log(`records ${N}, JSON ${(text.length / 1e6).toFixed(1)} MB, held ${Object.keys(model.metadata).length}`);
  console.log(`first full answer          ${first.toFixed(1)} ms`);
  console.log(`AddMedia one record        median ${adds[adds.length >> 1].toFixed(1)} ms, max ${adds[adds.length - 1].toFixed(1)} ms (${ADDS} additions)`);
  console.log(`AddMedia 300-record batch  median ${batches[batches.length >> 1].toFixed(1)} ms, max ${batches[batches.length - 1].toFixed(1)} ms (20 batches)`);
  console.log(`node JSON.stringify        ${stringify.toFixed(1)} ms`);
  console.log(`node Array.prototype.sort  ${sort.toFixed(1)} ms`);
  page.w.close();
  process.exit(0);
})();
