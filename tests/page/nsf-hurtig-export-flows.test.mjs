// The report entry and the NSF quick-pistol export on the page, against the test host: the
// refusals with their texts, the sheet and print mode held while the command runs (outside
// text shown as text), a cancelled folder dialog, a failing native step reported with its
// text and nothing left under a final name, one export at a time, and the sentences of a
// completed export. The closing panel's status line is where every outcome is read.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { gate, settle, useStevnePage } from './persistence-support.mjs';

const hurtigEvent = (id, extra = {}) => ({
  id, internalName: `Hurtig ${id}`, externalName: 'Vårstevne', courseTemplate: 'hurtig', date: '14.06.2026', time: '10:00',
  active: false, completed: true, completedAt: '2026-06-14T16:00:00.000Z', ...extra,
});
const series = (value) => ({ points: Array(12).fill(String(value)) });
const hurtigResult = (eventId, resultId, extra = {}) => ({
  resultId, eventId, exercise: 'Grov', name: 'Kari Nordmann', firstName: 'Kari', lastName: 'Nordmann', club: 'Ås PK',
  id: '', status: '', dsqCause: '', scoring: 'points', values: series(24), points: 288, zones: 0, skillClass: 'A',
  nsfPersonId: '5f1d7c0a-1111-4a2b-9c3d-0123456789ab', organizationId: '0d9e8f7a-2222-4b3c-8d4e-abcdefabcdef', ...extra,
});

// Puts the records into the page's own collections and the closing panel's status line in
// place when the panel is not on the page.
async function seed(page, events, results) {
  await page.evaluate(({ events, results }) => {
    eventDatabase.push(...events);
    finalizedResults.push(...results);
    if (!document.getElementById('eventClosureStatus')) {
      const line = document.createElement('p');
      line.id = 'eventClosureStatus';
      line.hidden = true;
      document.body.append(line);
    }
  }, { events, results });
}

const report = (page, id, destination) => page.evaluate(async ({ id, destination }) => {
  const done = await window.stevneReportEvent(id, destination);
  const line = document.getElementById('eventClosureStatus');
  return { done, status: line.textContent, hidden: line.hidden, sheet: Boolean(document.getElementById('nsfHurtigPrint')),
           printing: document.body.classList.contains('nsf-hurtig-printing') };
}, { id, destination });

describe('NSF quick-pistol report entry and export', () => {
  let host;
  let opened;
  let held = null;
  useStevnePage(({ host: h, opened: o }) => { host = h; opened = o; }, {
    answer: (message) => (message.cmd === 'export_hurtig_nsf' && held ? held.promise : null),
  });

  test('refusals of the report entry', async () => {
    const { page } = opened;
    await settle(page);
    await seed(page, [
      hurtigEvent('9001', { completed: false, completedAt: undefined }),
      hurtigEvent('9002', { archived: true, closed: true }),
      hurtigEvent('9003', { courseTemplate: 'luftpistol' }),
      hurtigEvent('9004'),
    ], []);
    const cases = [
      ['9999', 'nsf-hurtig', 'Stevnet finnes ikke i Stevneregister.'],
      ['9002', 'nsf-hurtig', 'Stevnet finnes ikke i Stevneregister.'],
      ['9001', 'nsf-hurtig', 'Sluttfør stevnet før du laster opp eller eksporterer resultater.'],
      ['9004', 'nsf', 'NSF-opplasting aktiveres når NSF-API-et er koblet til.'],
      ['9004', 'nsf-hurtig', 'Stevnet har ingen sluttførte resultater å eksportere.'],
    ];
    for (const [id, destination, status] of cases) {
      assert.deepEqual(await report(page, id, destination),
        { done: false, status, hidden: false, sheet: false, printing: false }, `${id} ${destination}`);
    }
    // A rapid-fire export only for a rapid-fire event, and no destination beyond the three.
    await page.evaluate(() => { document.getElementById('eventClosureStatus').textContent = ''; });
    for (const [id, destination] of [['9003', 'nsf-hurtig'], ['9004', 'excel']]) {
      assert.equal((await report(page, id, destination)).status, '', `${id} ${destination}`);
    }
    const commands = opened.commands.calls.filter((call) => call.cmd === 'export_hurtig_nsf');
    assert.deepEqual(commands, []);
  });

  test('while the command runs the sheet is in the page in print mode, outside text as text; a second export is refused', async () => {
    const { page } = opened;
    await seed(page, [hurtigEvent('9100', { organizer: 'Ås PK', place: 'Åsmyra', responsible: '', judges: 'Liv Berg' })], [
      hurtigResult('9100', 'r-1', { name: '<img src=x onerror="window.__injected=1">', points: 291 }),
      hurtigResult('9100', 'r-2', { name: 'Ola Ødegård', status: 'DSQ', dsqCause: '<b>Regel</b> 8.4.2', points: 0 }),
    ]);
    held = gate();
    await host.setDialogs([{ kind: 'folder', path: null }]);
    const running = page.evaluate(() => window.stevneReportEvent('9100', 'nsf-hurtig'));
    await page.waitForFunction(() => document.body.classList.contains('nsf-hurtig-printing'));
    const seen = await page.evaluate(async () => {
      const sheet = document.getElementById('nsfHurtigPrint');
      const rows = [...sheet.querySelectorAll('tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent));
      return {
        label: sheet.getAttribute('aria-label'),
        lines: [...sheet.querySelectorAll('p, h1')].map((node) => node.textContent),
        officials: [...sheet.querySelectorAll('dt')].map((node) => node.textContent),
        title: sheet.querySelector('.nsf-hurtig-section-title').textContent,
        headers: [...sheet.querySelectorAll('.nsf-hurtig-columns th')].map((cell) => cell.textContent),
        rows,
        images: sheet.querySelectorAll('img, b').length,
        status: document.getElementById('eventClosureStatus').textContent,
        onScreen: getComputedStyle(sheet).display,
        second: await window.stevneExportHurtigNsf(eventDatabase.find((event) => event.id === '9100')),
      };
    });
    held.open();
    held = null;
    const done = await running;
    assert.equal(seen.label, 'Offisiell resultatliste');
    assert.deepEqual(seen.lines, ['OFFISIELL RESULTATLISTE', 'Vårstevne', '25m Hurtigpistol · Stevnenummer 9100 · 14.06.2026 · 10:00 · 2 starter']);
    assert.deepEqual(seen.officials, ['Arrangør', 'Sted', 'Dommere']);
    assert.equal(seen.title, 'Grov · Klasse A');
    assert.deepEqual(seen.headers, ['Pl.', 'Utøver', 'Klubb', '1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12', 'IX', 'Sum']);
    assert.deepEqual(seen.rows, [
      ['1', '<img src=x onerror="window.__injected=1">', 'Ås PK', ...Array(12).fill('24'), '-', '291'],
      ['-', 'Ola Ødegård<b>Regel</b> 8.4.2', 'Ås PK', ...Array(12).fill('24'), '-', 'DSQ'],
    ]);
    assert.equal(seen.images, 0);
    assert.equal(seen.status, 'Velg mappe for eksporten.');
    assert.equal(seen.onScreen, 'none');
    assert.equal(seen.second, false);
    assert.equal(done, false);
    assert.deepEqual(await page.evaluate(() => ({
      status: document.getElementById('eventClosureStatus').textContent,
      sheet: Boolean(document.getElementById('nsfHurtigPrint')),
      printing: document.body.classList.contains('nsf-hurtig-printing'),
      injected: window.__injected ?? null,
    })), { status: 'Eksport avbrutt.', sheet: false, printing: false, injected: null });
    // The page sent the event id and only the reportable row.
    const sent = opened.commands.calls.filter((call) => call.cmd === 'export_hurtig_nsf').map((call) => call.args);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].eventNumber, '9100');
    assert.deepEqual(sent[0].results.map((record) => [record.position, record.score, record.disciplineName, record.className]),
      [[1, 291, 'Hurtig Grov', 'A']]);
  });

  test('a failing native step is reported with its text and leaves no folder behind', async () => {
    const { page } = opened;
    await seed(page, [hurtigEvent('9200')], [hurtigResult('9200', 'r-3')]);
    const chosen = path.join(host.home, 'NSF-eksport');
    await mkdir(chosen, { recursive: true });
    await host.setDialogs([{ kind: 'folder', path: chosen }]);
    // The test host's window has no web view to print with.
    assert.deepEqual(await report(page, '9200', 'nsf-hurtig'), {
      done: false, status: 'Kunne ikke eksportere resultatene. Vinduet har ingen nettvisning som kan skrive ut.',
      hidden: false, sheet: false, printing: false,
    });
    assert.deepEqual(await readdir(chosen), []);
    const asked = (await host.state()).dialogsAsked.at(-1);
    assert.equal(asked.kind, 'folder');
    assert.equal(asked.title, 'Velg mappe for NSF-eksport');
    assert.equal(asked.owner, 'main');
  });

  test('the sentences of a completed export', async () => {
    const { page } = opened;
    const local = 'lokal-3f2a9c1e-7b4d-4e8f-9a0b-1c2d3e4f5a6b';
    await seed(page, [hurtigEvent('9300'), hurtigEvent(local, { localEvent: true }), hurtigEvent('9301'), hurtigEvent('9302')], [
      hurtigResult('9300', 'r-10'),
      hurtigResult(local, 'r-11', { nsfPersonId: '' }),
      hurtigResult('9301', 'r-12', { status: 'DNS', points: 0 }),
      hurtigResult('9302', 'r-13', { nsfPersonId: 'abc' }),
      hurtigResult('9302', 'r-14', { name: 'Ola N', organizationId: '' }),
    ]);
    // The native answer is played here: a folder path.
    const playNative = async (route) => {
      const message = route.request().postDataJSON();
      if (message.cmd !== 'export_hurtig_nsf') return route.fallback();
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify({
        pageId: message.pageId, kind: 'reply', id: message.id, ok: true, value: `/eksport/NSF Hurtigpistol ${message.args.eventNumber}`,
      }) });
    };
    await page.route('**/__bridge/invoke', playNative);
    const cases = [
      ['9300', 'JSON og PDF er lagret i /eksport/NSF Hurtigpistol 9300.'],
      [local, `JSON og PDF er lagret i /eksport/NSF Hurtigpistol ${local}. Stevnet trenger et NSF-stevnenummer før innsending. `
        + '1 JSON-post mangler NSF-opplysninger og må kontrolleres før innsending.'],
      ['9301', 'JSON og PDF er lagret i /eksport/NSF Hurtigpistol 9301. JSON-listen er tom for rapporterbare resultater.'],
      ['9302', 'JSON og PDF er lagret i /eksport/NSF Hurtigpistol 9302. '
        + '2 JSON-poster mangler NSF-opplysninger og må kontrolleres før innsending.'],
    ];
    try {
      for (const [id, status] of cases) {
        assert.deepEqual(await report(page, id, 'nsf-hurtig'), { done: true, status, hidden: false, sheet: false, printing: false }, id);
      }
    } finally {
      await page.unroute('**/__bridge/invoke', playNative);
    }
    assert.deepEqual(opened.pageErrors.map(String), []);
  });
});
