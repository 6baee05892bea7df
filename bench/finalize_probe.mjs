// An investigation of "Sluttfør resultat" on the page in Chromium, on the generated 1x club
// (`club_database` of the benchmark build) against the test host: the day prepared as
// `day_bench` prepares it (the first event a T-96 event with registrations of its own), then
// cards opened from "Aktive påmeldinger" and finalized through the real controls. It prints
//   - a CPU profile of one finalize: the functions with the most self time, and the whole time;
//   - the page's counters after every `step` finalizes, each after a full collection: the JS
//     heap, the DOM nodes, the documents and the event listeners the engine holds;
//   - with PROBE_ALLOC set, what five finalizes allocate (garbage included), by allocation site.
// Nothing here is a test; the page test of what a finalize keeps is
// tests/page/finalize-keeps-nothing.test.mjs.
// PROBE_SCALE=4 runs it on the 4x club.
//   QUORVALINDE_BUILD_DIR=build node bench/finalize_probe.mjs [finalizes] [step] [profiled]
import { openAfterFirstStart, startOnGeneratedClub } from './page_bench_support.mjs';

const finalizes = Number(process.argv[2] || 100);
const step = Number(process.argv[3] || 25);
const profiled = Number(process.argv[4] || 3);

const prepare = (count) => `(async () => {
  const count = ${count};
  const event = eventDatabase.find((item) => item.id === 'ev-0');
  Object.assign(event, { courseTemplate: 't-96', internalName: 'Dagens stevne', startGroupsEnabled: false });
  const mine = [];
  for (let i = 0; i < count; i += 1) {
    const athlete = athleteRecords[(i * 37) % athleteRecords.length];
    mine.push({ registrationId: 'bench-' + i, eventId: 'ev-0', name: athlete.firstName + ' ' + athlete.lastName,
                id: athlete.id, club: athlete.club, exercise: 'Fin', event: 'Dagens stevne', athleteKey: athlete.localKey });
  }
  registrationDatabase.push(...mine);
  persistRegistrations();
  await quorvalindePersistSqliteState({ throwOnError: true });
  return registrationDatabase.length;
})()`;

const helpers = `(() => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  window.benchFrame = frame;
  window.benchIdle = async () => {
    for (;;) { const seen = sqliteWrite; await seen; await frame(); if (seen === sqliteWrite) return; }
  };
  window.alert = () => {};
  window.confirm = () => true;
  const benchButton = () => [...document.querySelectorAll('#activeRegistrations button.registration-result-button')]
    .find((button) => String(button.dataset.registrationId).startsWith('bench-'));
  window.benchOpen = async () => {
    document.querySelector('header nav [data-view="registration"]').click();
    await frame();
    let button = benchButton();
    for (let tries = 0; !button && tries < 20; tries += 1) {
      const rows = document.querySelector('#activeRegistrations');
      if (rows && rows.lastElementChild) rows.lastElementChild.scrollIntoView({ block: 'end' });
      await frame(); await frame();
      button = benchButton();
    }
    if (!button) throw new Error('no registration of the day listed');
    const registrationId = button.dataset.registrationId;
    button.click();
    const input = document.querySelector('#rounds input[data-metric="hits"][data-hold="0"]');
    input.value = '3';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await window.benchIdle();
    return registrationId;
  };
  window.benchFinish = async (registrationId) => {
    const start = performance.now();
    document.getElementById('finish').click();
    await sqliteWrite;
    const committed = performance.now() - start;
    await window.benchIdle();
    const idle = performance.now() - start;
    if (!finalizedResults.some((result) => result.registrationId === registrationId)) throw new Error('not finalized');
    return { committed, idle };
  };
  return true;
})()`;

const club = await startOnGeneratedClub({ scale: Number(process.env.PROBE_SCALE || 1) });
try {
  const seed = await openAfterFirstStart(club.browser, club.host);
  console.log('registrations', await seed.page.evaluate(prepare(finalizes + profiled + 20)));
  await seed.close();
  await seed.context.close();
  const opened = await openAfterFirstStart(club.browser, club.host);
  const { page } = opened;
  await page.evaluate(helpers);
  if (process.env.PROBE_CSS) await page.addStyleTag({ content: process.env.PROBE_CSS });
  if (process.env.PROBE_JS) await page.evaluate(process.env.PROBE_JS);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const phases = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration', 'RecalcStyleCount', 'LayoutCount', 'Nodes'];
  const delta = (before, after) => phases.map((name) => `${name} ${(/Duration/.test(name) ? (after[name] - before[name]) * 1000 : after[name] - before[name]).toFixed(0)}`).join(', ');
  for (let i = 0; i < 2; i += 1) {
    const id = await page.evaluate('benchOpen()');
    const before = await metrics();
    const timing = await page.evaluate(`benchFinish(${JSON.stringify(id)})`);
    console.log(`metrics of a finalize (idle ${timing.idle.toFixed(0)} ms): ${delta(before, await metrics())}`);
  }
  if (process.env.PROBE_TRACE) {
    const id = await page.evaluate('benchOpen()');
    const events = [];
    cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
    const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline.invalidationTracking', transferMode: 'ReportEvents' });
    await page.evaluate(`benchFinish(${JSON.stringify(id)})`);
    await cdp.send('Tracing.end');
    await done;
    for (const event of events) {
      if (event.name === 'UpdateLayoutTree' && event.ph === 'X') console.log('UpdateLayoutTree', (event.dur / 1000).toFixed(1), 'ms', JSON.stringify(event.args.elementCount ?? event.args));
      if (event.name === 'Layout' && event.ph === 'X') console.log('Layout', (event.dur / 1000).toFixed(1), 'ms', JSON.stringify(event.args.beginData || {}).slice(0, 120));
    }
    const reasons = new Map();
    for (const event of events) {
      if (!/Invalidat|ScheduleStyle/.test(event.name)) continue;
      const data = event.args && event.args.data || {};
      const key = `${event.name} ${data.reason || ''} ${(data.invalidationList || []).map((i) => i.classes || i.id || i.attribute || '').join('|')} ${data.nodeName || ''}`.slice(0, 160);
      reasons.set(key, (reasons.get(key) || 0) + 1);
    }
    for (const [key, n] of [...reasons].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(n, key);
  }
  {
    await page.evaluate('benchOpen()');
    const before = await metrics();
    const ms = await page.evaluate(`(() => { const t = performance.now(); scoreCardShowView('registration'); void document.body.offsetHeight; return performance.now() - t; })()`);
    console.log(`switch to Påmelding with layout ${ms.toFixed(0)} ms: ${delta(before, await metrics())}`);
    const back = await page.evaluate(`(() => { const t = performance.now(); scoreCardShowView('results'); void document.body.offsetHeight; return performance.now() - t; })()`);
    console.log(`switch back to the card ${back.toFixed(0)} ms`);
  }
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  for (let i = 0; i < profiled; i += 1) {
    const id = await page.evaluate('benchOpen()');
    await cdp.send('Profiler.start');
    const timing = await page.evaluate(`benchFinish(${JSON.stringify(id)})`);
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    const dt = profile.timeDeltas;
    const byId = new Map(profile.nodes.map((node) => [node.id, node]));
    profile.samples.forEach((sample, at) => {
      const node = byId.get(sample);
      const { functionName, url, lineNumber } = node.callFrame;
      const key = `${functionName || '(anon)'} ${url.split('/').pop()}:${lineNumber + 1}`;
      self.set(key, (self.get(key) || 0) + (dt[at] || 0) / 1000);
    });
    // With PROBE_TOTAL, each function's time with what it called (once per function on a stack).
    if (process.env.PROBE_TOTAL) {
      const parents = new Map();
      for (const node of profile.nodes) for (const child of node.children || []) parents.set(child, node.id);
      const total = new Map();
      profile.samples.forEach((sample, at) => {
        const seen = new Set();
        for (let id = sample; id !== undefined; id = parents.get(id)) {
          const { functionName, url, lineNumber } = byId.get(id).callFrame;
          const key = `${functionName || '(anon)'} ${url.split('/').pop()}:${lineNumber + 1}`;
          if (seen.has(key)) continue;
          seen.add(key);
          total.set(key, (total.get(key) || 0) + (dt[at] || 0) / 1000);
        }
      });
      console.log(`finalize ${i}, with callees:`);
      for (const [key, ms] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${key}`);
    }
    const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
    console.log(`finalize ${i}: committed ${timing.committed.toFixed(0)} ms, idle ${timing.idle.toFixed(0)} ms`);
    for (const [key, ms] of top) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${key}`);
  }
  await cdp.send('Profiler.disable');
  await cdp.send('HeapProfiler.enable');
  if (process.env.PROBE_ALLOC) {
    // What five finalizes allocate, collected garbage included: the allocation sites with the
    // most bytes, by function and line.
    await cdp.send('HeapProfiler.startSampling', { samplingInterval: 4096, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
    for (let i = 0; i < 5; i += 1) {
      const id = await page.evaluate('benchOpen()');
      await page.evaluate(`benchFinish(${JSON.stringify(id)})`);
    }
    const { profile } = await cdp.send('HeapProfiler.stopSampling');
    const bytes = new Map();
    const walk = (node) => {
      const { functionName, url, lineNumber } = node.callFrame;
      const key = `${functionName || '(anon)'} ${url.split('/').pop()}:${lineNumber + 1}`;
      bytes.set(key, (bytes.get(key) || 0) + node.selfSize);
      for (const child of node.children) walk(child);
    };
    walk(profile.head);
    const total = [...bytes.values()].reduce((sum, value) => sum + value, 0);
    console.log(`allocated over five finalizes (open and finish): ${(total / 1048576).toFixed(1)} MiB`);
    for (const [key, size] of [...bytes].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log(`  ${(size / 1048576).toFixed(2).padStart(8)} MiB  ${key}`);
  }
  const counters = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const dom = await cdp.send('Memory.getDOMCounters');
    return { heapMiB: (heap.usedSize / 1048576).toFixed(1), ...dom };
  };
  console.log('after', profiled, JSON.stringify(await counters()));
  const idles = [];
  for (let done = 0; done < finalizes;) {
    for (let i = 0; i < step && done < finalizes; i += 1, done += 1) {
      const id = await page.evaluate('benchOpen()');
      idles.push((await page.evaluate(`benchFinish(${JSON.stringify(id)})`)).idle);
    }
    const sorted = [...idles].sort((a, b) => a - b);
    console.log('after', profiled + done, JSON.stringify(await counters()), 'idle median', sorted[sorted.length >> 1].toFixed(0));
  }
  await opened.close();
} finally {
  await club.close();
}
