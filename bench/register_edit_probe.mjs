// An investigation of "Lagre endringer" in the athlete register on the page in Chromium, on the
// generated club: a local athlete's (or with PROBE_NSF an NSF athlete's) phone number changed and
// saved through the real controls, with a CPU profile of the page from the click until the write's
// answer: the functions with the most time, with what they called.
//   QUORVALINDE_BUILD_DIR=build-bench node bench/register_edit_probe.mjs [profiled]
import { openAfterFirstStart, startOnGeneratedClub } from './page_bench_support.mjs';

const profiled = Number(process.argv[2] || 3);
const local = !process.env.PROBE_NSF;

// A local athlete and an NSF athlete with a local override of a name of its own, as the day's
// benchmark prepares them.
const prepare = `(async () => {
  const local = { localKey: 'local:bench', firstName: 'Benk', lastName: 'Lokal', club: 'Klubb 1', id: '', nsfId: '',
                  birthDate: '01.01.1980', gender: 'K', manual: true };
  athleteRecords.push(local);
  manualAthletes.push(local);
  const nsf = athleteRecords.find((athlete) => athlete.nsfId === '100001');
  nsf.lastName = 'Overstyrt';
  athleteOverrides[nsf.nsfId] = { ...nsf };
  await quorvalindePersistSqliteState({ throwOnError: true });
  return true;
})()`;

const helpers = `(() => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  window.benchIdle = async () => {
    for (;;) { const seen = sqliteWrite; await seen; await frame(); if (seen === sqliteWrite) return; }
  };
  window.alert = () => {};
  window.confirm = () => true;
  window.benchOpen = async (query) => {
    document.querySelector('header nav [data-view="athletes"]').click();
    await frame();
    const search = document.getElementById('athleteSearch');
    search.value = query;
    search.dispatchEvent(new Event('input'));
    await window.benchIdle();
    const row = document.querySelector('#athleteList .athlete-row');
    if (!row) throw new Error('no athlete row for ' + query);
    row.click();
    document.getElementById('editAthlete').click();
    await window.benchIdle();
    document.querySelector('[data-athlete-field="phone"]').value = String(Date.now()).slice(-8);
    return true;
  };
  window.benchSave = async () => {
    const start = performance.now();
    document.getElementById('saveAthlete').click();
    await sqliteWrite;
    const committed = performance.now() - start;
    await window.benchIdle();
    return { committed, idle: performance.now() - start };
  };
  return true;
})()`;

const club = await startOnGeneratedClub({ scale: Number(process.env.PROBE_SCALE || 1) });
try {
  const seed = await openAfterFirstStart(club.browser, club.host);
  await seed.page.evaluate(prepare);
  await seed.close();
  await seed.context.close();
  const opened = await openAfterFirstStart(club.browser, club.host);
  const { page } = opened;
  await page.evaluate(helpers);
  const query = local ? 'Benk' : await page.evaluate('Object.keys(athleteOverrides)[0]');
  const cdp = await page.context().newCDPSession(page);
  for (let i = 0; i < 2; i += 1) {
    await page.evaluate(`benchOpen(${JSON.stringify(query)})`);
    console.log('unprofiled', JSON.stringify(await page.evaluate('benchSave()')));
  }
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  for (let i = 0; i < profiled; i += 1) {
    await page.evaluate(`benchOpen(${JSON.stringify(query)})`);
    await cdp.send('Profiler.start');
    const timing = await page.evaluate('benchSave()');
    const { profile } = await cdp.send('Profiler.stop');
    const byId = new Map(profile.nodes.map((node) => [node.id, node]));
    const parents = new Map();
    for (const node of profile.nodes) for (const child of node.children || []) parents.set(child, node.id);
    const self = new Map();
    const total = new Map();
    const name = (id) => { const { functionName, url, lineNumber } = byId.get(id).callFrame; return `${functionName || '(anon)'} ${url.split('/').pop()}:${lineNumber + 1}`; };
    profile.samples.forEach((sample, at) => {
      const ms = (profile.timeDeltas[at] || 0) / 1000;
      self.set(name(sample), (self.get(name(sample)) || 0) + ms);
      const seen = new Set();
      for (let id = sample; id !== undefined; id = parents.get(id)) {
        const key = name(id);
        if (seen.has(key)) continue;
        seen.add(key);
        total.set(key, (total.get(key) || 0) + ms);
      }
    });
    console.log(`save ${i}: committed ${timing.committed.toFixed(1)} ms, idle ${timing.idle.toFixed(1)} ms; with callees:`);
    for (const [key, ms] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${key}`);
    console.log('  self:');
    for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${key}`);
  }
  await opened.close();
  await opened.context.close();
} finally {
  await club.close();
}
