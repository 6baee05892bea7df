// The Norgesfelt workbook from the report entry to the file, against the real native side: the
// question, the rows the page builds passing the command's strict decoder and checks, the save
// dialog's file name, the workbook read with xlrd, and the message boxes for a written file, a
// declined question, a cancelled dialog, a refusal of the page and a write that failed.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { useHostAndBrowser } from './harness.mjs';

const runFile = promisify(execFile);
const readXls = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', 'support', 'read_xls.py');

const norgesfeltEvent = (id, extra = {}) => ({
  id, internalName: `Norgesfelt ${id}`, externalName: 'Norgesfelt Ås', courseTemplate: 'norgesfelt', date: '14. juni 2025',
  active: false, completed: true, completedAt: '2025-06-14T16:00:00.000Z', ...extra,
});
const result = (eventId, extra = {}) => ({
  resultId: `${eventId}-${extra.name ?? 'Ola Nordmann'}`, eventId, exercise: 'Fin', name: 'Ola Nordmann', club: 'Oslo PK',
  points: 312, zones: 41, status: '', dsqCause: '', ...extra,
});

describe('Norgesfelt workbook from the report entry', () => {
  let host;
  let main;
  let folder;
  let answerQuestion = true;
  const boxes = [];

  useHostAndBrowser((started, _browser, opened) => { host = started; main = opened; }, { mainPage: { path: '/stevne-demo.html' } });
  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quorvalinde-norgesfelt-'));
    main.page.on('dialog', async (dialog) => {
      boxes.push([dialog.type(), dialog.message()]);
      if (dialog.type() === 'confirm' && !answerQuestion) await dialog.dismiss();
      else await dialog.accept();
    });
    await main.page.evaluate(async ({ events, results }) => {
      await window.quorvalindeStateReady;
      eventDatabase.push(...events);
      finalizedResults.push(...results);
    }, {
      events: [norgesfeltEvent('2025123'), norgesfeltEvent('2025124', { date: '31.02.2025' })],
      results: [
        result('2025123'),
        result('2025123', { exercise: 'Grov', name: 'Zoë 李', club: 'Ås PK', points: 0, zones: 0, status: 'DSQ', dsqCause: '§ 3' }),
        result('2025124'),
      ],
    });
  });
  after(async () => { if (folder) await rm(folder, { recursive: true, force: true }); });

  // Runs the entry and answers what it returned and the message boxes it showed.
  async function report(id, dialogs) {
    boxes.length = 0;
    await host.setDialogs(dialogs);
    const asked = (await host.state()).dialogsAsked.length;
    const done = await main.page.evaluate((eventId) => window.stevneReportEvent(eventId, 'norgesfelt'), id);
    const saveDialogs = (await host.state()).dialogsAsked.slice(asked);
    return { done, boxes: [...boxes], saveDialogs: saveDialogs.map((dialog) => dialog.proposedName) };
  }

  test('a yes writes the workbook and tells its path', async () => {
    const target = path.join(folder, 'Norgesfelt 2025 2025123.xls');
    const outcome = await report('2025123', [{ kind: 'save', path: target }]);
    assert.equal(outcome.boxes.length, 2);
    const [[questionType, question], alert] = outcome.boxes;
    assert.equal(questionType, 'confirm');
    assert.match(question, /^Eksporter resultater for Norgesfelt Ås · Stevnenummer 2025123 til Excel for https:\/\/\S+\?$/);
    assert.deepEqual({ ...outcome, boxes: [alert] },
      { done: true, boxes: [['alert', `Excel-filen er opprettet:\n${target}`]], saveDialogs: ['Norgesfelt 2025 2025123.xls'] });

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

  test('a declined question or a cancelled dialog writes nothing and says nothing more', async () => {
    const before = await readdir(folder);
    answerQuestion = false;
    const declined = await report('2025123', [{ kind: 'save', path: path.join(folder, 'nei.xls') }]);
    answerQuestion = true;
    assert.deepEqual({ ...declined, boxes: declined.boxes.map(([type]) => type) }, { done: false, boxes: ['confirm'], saveDialogs: [] });
    const cancelled = await report('2025123', [{ kind: 'save', path: null }]);
    assert.deepEqual({ ...cancelled, boxes: cancelled.boxes.map(([type]) => type) },
      { done: false, boxes: ['confirm'], saveDialogs: ['Norgesfelt 2025 2025123.xls'] });
    assert.deepEqual(await readdir(folder), before);
  });

  test('a refusal of the page and a failed write are shown', async () => {
    const refused = await report('2025124', [{ kind: 'save', path: path.join(folder, 'x.xls') }]);
    assert.deepEqual({ done: refused.done, alert: refused.boxes[1], saveDialogs: refused.saveDialogs }, {
      done: false, saveDialogs: [],
      alert: ['alert', 'Kunne ikke opprette Excel-filen: Oppgi en gyldig stevnedato på formatet DD.MM.ÅÅÅÅ før eksport.'],
    });
    const failed = await report('2025123', [{ kind: 'save', path: path.join(folder, 'mangler', 'x.xls') }]);
    assert.deepEqual({ done: failed.done, alert: failed.boxes[1] }, {
      done: false,
      alert: ['alert', 'Kunne ikke opprette Excel-filen: No such file or directory'],
    });
    assert.deepEqual((await readdir(folder)).filter((name) => name !== 'Norgesfelt 2025 2025123.xls'), []);
  });
});
