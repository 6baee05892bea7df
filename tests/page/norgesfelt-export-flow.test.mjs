// The Norgesfelt workbook from the page to the file, against the real native side: the rows the
// page builds from a completed event pass the command's strict decoder and checks, the save
// dialog offers the file name, and the workbook read with xlrd holds the page's rows; a
// cancelled dialog answers null and leaves nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { useHostAndBrowser } from './harness.mjs';

const runFile = promisify(execFile);
const readXls = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', 'support', 'read_xls.py');

// Builds the rows on the page and sends them through the desktop bridge.
function exportFromPage(page) {
  return page.evaluate(async () => {
    const event = { id: '2025123', externalName: 'Norgesfelt Ås', date: '14. juni 2025', completed: true, courseTemplate: 'norgesfelt' };
    const results = [
      { eventId: '2025123', exercise: 'Fin', name: 'Ola Nordmann', club: 'Oslo PK', points: 312, zones: 41, status: '', dsqCause: '' },
      { eventId: '2025123', exercise: 'Grov', name: 'Zoë 李', club: 'Ås PK', points: 0, zones: 0, status: 'DSQ', dsqCause: '§ 3' },
    ];
    const data = window.stevneNorgesfeltExport.build(event, results);
    try {
      return { answer: await window.quorvalindeDesktop.invoke('export_norgesfelt_xlsx', { export: data }) };
    } catch (failure) {
      return { failure: String(failure && failure.message ? failure.message : failure) };
    }
  });
}

describe('Norgesfelt workbook from the page', () => {
  let host;
  let main;
  let folder;

  useHostAndBrowser((started, _browser, opened) => { host = started; main = opened; }, { mainPage: { path: '/stevne-demo.html' } });
  before(async () => { folder = await mkdtemp(path.join(tmpdir(), 'quorvalinde-norgesfelt-')); });
  after(async () => { if (folder) await rm(folder, { recursive: true, force: true }); });

  test('the page\'s rows become the workbook', async () => {
    const target = path.join(folder, 'Norgesfelt 2025 2025123.xls');
    await host.setDialogs([{ kind: 'save', path: target }]);
    assert.deepEqual(await exportFromPage(main.page), { answer: target });
    const asked = (await host.state()).dialogsAsked;
    assert.equal(asked.length, 1);
    assert.equal(asked[0].proposedName, 'Norgesfelt 2025 2025123.xls');

    const { stdout } = await runFile('/usr/bin/python3', [readXls, target]);
    const rows = JSON.parse(stdout).sheets[0].rows.map((row) => row.map((cell) => [cell.value, cell.type]));
    assert.deepEqual(rows, [
      ['Dato', 'Stevnenummer', 'Ovelse', 'Navn', 'Forening', 'Poeng', 'Innertreff', 'Merknad'].map((text) => [text, 'text']),
      [['14.06.2025', 'text'], ['2025123', 'text'], ['Fin', 'text'], ['Ola Nordmann', 'text'], ['Oslo PK', 'text'],
        [312, 'number'], [41, 'number'], ['', 'text']],
      [['14.06.2025', 'text'], ['2025123', 'text'], ['Grov', 'text'], ['Zoë 李', 'text'], ['Ås PK', 'text'],
        [0, 'number'], [0, 'number'], ['DSQ · § 3', 'text']],
    ]);
    assert.deepEqual(main.pageErrors, []);
  });

  test('a cancelled dialog answers null and writes nothing', async () => {
    const before = await readdir(folder);
    await host.setDialogs([{ kind: 'save', path: null }]);
    assert.deepEqual(await exportFromPage(main.page), { answer: null });
    assert.deepEqual(await readdir(folder), before);
  });
});
