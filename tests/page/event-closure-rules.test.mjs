// The rules of the panel "Avslutt stevne" under node: labels, row details with the archiving
// deadline in Oslo time, the state of a row's buttons, the report menu per event, the
// archive table's cells, the archiving deadline and where a row menu opens.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadRules } from './page-scripts.mjs';

const rules = loadRules('event-closure.js');

describe('closing rules', () => {
  test('labels and row details', () => {
    const cases = [
      // [event, starts, label, detail]
      [{ id: '123456', externalName: 'Høstpokalen', internalName: 'HP', active: true, date: '14.10.2026' }, 0,
        'Høstpokalen · 123456', 'Aktivt · 14.10.2026'],
      [{ id: '77', internalName: 'Klubbkveld', localEvent: true, date: '' }, 3, 'Klubbkveld · Internt stevne', 'Opprettet · 3 starter'],
      [{ id: 'lokal-1', completed: true, date: '01.02.2026' }, 12, 'Uten navn · Internt stevne', 'Sluttført · 01.02.2026 · 12 starter'],
      // Summer time: 07:30 UTC is 09:30 in Oslo; winter time: 23:30 UTC is 00:30 the next day.
      [{ id: '5', externalName: 'Sommer', closed: true, completed: true, closedAt: '2026-06-01T07:30:00.000Z' }, 0,
        'Sommer · 5', 'Lukket · Arkiveres 08.06.2026, 09:30'],
      [{ id: '6', externalName: 'Vinter', closed: true, completed: true, closedAt: '2026-12-20T23:30:00.000Z' }, 1,
        'Vinter · 6', 'Lukket · 1 starter · Arkiveres 28.12.2026, 00:30'],
      [{ id: '7', externalName: 'Rot', closed: true, completed: true, closedAt: 'garbage' }, 0, 'Rot · 7', 'Lukket'],
    ];
    for (const [event, starts, label, detail] of cases) {
      assert.equal(rules.panelLabel(event), label);
      assert.equal(rules.rowDetail(event, starts), detail, label);
    }
  });

  test('archiving falls due seven days after closing, never for a closing time that does not parse', () => {
    const closedAt = '2026-03-01T12:00:00.000Z';
    const due = Date.parse(closedAt) + 604800000;
    const cases = [
      [{ closed: true, closedAt }, due - 1, false],
      [{ closed: true, closedAt }, due, true],
      [{ closed: true, closedAt, archived: true }, due + 1, false],
      [{ closed: false, completed: true, closedAt }, due + 1, false],
      [{ closed: true, closedAt: 'garbage' }, due * 2, false],
      [{ closed: true }, due * 2, false],
    ];
    for (const [event, now, expected] of cases) assert.equal(rules.dueForArchive(event, now), expected, JSON.stringify([event, now]));
  });

  test('the state of the four buttons of a row', () => {
    const ready = { loaded: true, drafts: false, openRegistrations: 0 };
    const state = (event, context) => {
      const buttons = rules.rowButtons(event, { ...ready, ...context });
      return Object.fromEntries(Object.entries(buttons).map(([name, value]) => [name, value.disabled ? value.help : 'enabled']));
    };
    const drafts = 'Alle lagrede kladder må sluttføres eller slettes under Resultatregistrering først.';
    const cases = [
      ['still loading', { active: true }, { loaded: false }, {
        complete: 'Vent til lokale data er ferdig lastet.', close: 'Vent til lokale data er ferdig lastet.',
        reopen: 'Stevnet er allerede åpent.', report: 'Sluttfør stevnet før du laster opp eller eksporterer resultater.' }],
      ['drafts exist', { completed: true }, { drafts: true }, { complete: drafts, close: drafts, reopen: 'enabled', report: 'enabled' }],
      ['open event', { active: true }, {}, { complete: 'enabled', close: 'Trykk «Sluttfør og lagre» først.',
        reopen: 'Stevnet er allerede åpent.', report: 'Sluttfør stevnet før du laster opp eller eksporterer resultater.' }],
      ['completed with a registration left', { completed: true }, { openRegistrations: 1 }, {
        complete: 'Stevnet er allerede sluttført.',
        close: 'Stevnet har uferdige påmeldinger. Gjenåpne og før ferdig resultatene først.', reopen: 'enabled', report: 'enabled' }],
      ['completed', { completed: true }, {}, { complete: 'Stevnet er allerede sluttført.', close: 'enabled', reopen: 'enabled', report: 'enabled' }],
      ['closed', { completed: true, closed: true }, {}, { complete: 'Stevnet er lukket.', close: 'Stevnet er allerede lukket.',
        reopen: 'enabled', report: 'enabled' }],
    ];
    for (const [name, event, context, expected] of cases) assert.deepEqual(state(event, context), expected, name);
    assert.equal(rules.rowButtons({ completed: true }, ready).close.help, 'Lukk det sluttførte stevnet.');
  });

  test('the report menu offers what the event can deliver', () => {
    const shown = (hurtig, norgesfelt) => rules.reportItems(hurtig, norgesfelt).filter((item) => item.shown).map((item) => item.destination);
    assert.deepEqual(shown(true, false), ['nsf-hurtig']);
    assert.deepEqual(shown(false, false), ['nsf']);
    assert.deepEqual(shown(false, true), ['nsf', 'norgesfelt']);
  });

  test('archive rows, refusal and status texts', () => {
    assert.deepEqual(rules.archiveRow({ id: '2601', internalName: 'Vår', externalName: 'Vårstevnet', date: '01.04.2026' }), {
      cells: ['Vår', '2601', '01.04.2026', 'Vårstevnet'], badge: { text: 'Approbert', help: 'Stevnet har et NSF-stevnenummer.' } });
    assert.deepEqual(rules.archiveRow({ id: 'x-1', localEvent: true }), {
      cells: ['Uten navn', '—', '—', '—'], badge: { text: 'Lokalt stevne', help: 'Stevnet har ikke NSF-stevnenummer.' } });
    assert.equal(rules.remainingRegistrationsText('A · Stevnenummer 1', 1),
      'A · Stevnenummer 1 kan ikke sluttføres ennå.\n\nDet finnes 1 aktive påmelding for dette stevnet. Registrer eller fjern dem før stevnet sluttføres.');
    assert.match(rules.remainingRegistrationsText('A', 2), /Det finnes 2 aktive påmeldinger for/);
    assert.equal(rules.archivedText(1), '1 stevne er automatisk arkivert. Alle tilhørende data er beholdt.');
    assert.equal(rules.archivedText(3), '3 stevner er automatisk arkivert. Alle tilhørende data er beholdt.');
  });

  test('a row menu opens below its button, right-aligned, and above it when there is no room below', () => {
    const viewport = { width: 1000, height: 700 };
    const size = { width: 240, height: 120 };
    const cases = [
      [{ top: 100, bottom: 126, left: 700, right: 726 }, { top: 132, left: 486, side: 'below' }],
      [{ top: 600, bottom: 626, left: 700, right: 726 }, { top: 474, left: 486, side: 'above' }],
      [{ top: 100, bottom: 126, left: 5, right: 31 }, { top: 132, left: 8, side: 'below' }],
      [{ top: 100, bottom: 126, left: 990, right: 1016 }, { top: 132, left: 752, side: 'below' }],
    ];
    for (const [anchor, expected] of cases) assert.deepEqual(rules.placeMenu({ anchor, size, viewport }), expected, JSON.stringify(anchor));
  });
});
