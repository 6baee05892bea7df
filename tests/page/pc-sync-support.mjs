// What the PC-sync page tests share: a club account the fake service confirms, a PC opened on a
// test host of its own with the club signed in and its device approved by the shared register,
// the sync panel, and records added to the page as features add them.
import { openStevne, settle } from './persistence-support.mjs';
import { webServiceOriginScript } from './fixtures/fake-web-service.mjs';

export const account = {
  email: 'post@klubb.no', password: 'hemmelig', token: 'tok-pc', id: 7, name: 'Klubb',
  club: { nsf_club_id: '12345', name: 'Skytterlag' },
};
const remembered = {
  email: account.email, name: account.name, token: account.token, clubVerified: true, clubId: '12345', clubName: 'Skytterlag',
};

export const invoke = (page, command, args = {}) => page.evaluate(([c, a]) => window.quorvalindeDesktop.invoke(c, a), [command, args]);

// Opens the application page on `host` as the PC `name`: its device approved by `register`, the
// club account remembered and confirmed online. `approve` false leaves the PC unknown; `answer`
// may refuse page commands (as recordCommands takes it).
export async function openPc(browser, host, service, register, name, { approve = true, init = '', answer } = {}) {
  const opened = await openStevne(browser, host, { init: `${webServiceOriginScript(service.origin)}\n${init}`, answer });
  opened.page.setDefaultTimeout(20000);
  opened.identity = await invoke(opened.page, 'get_device_identity');
  if (approve) register.approve(opened.identity, name);
  await invoke(opened.page, 'save_remembered_account', { account: remembered });
  await opened.page.reload();
  await settle(opened.page);
  await opened.page.waitForFunction(() => window.quorvalindeClubSession.get()?.online === true);
  return opened;
}

export async function openSyncPanel(page) {
  await page.click('header nav [data-view="settings"]');
  await page.click('.settings-menu [data-setting="sync"]');
}

export const statusOf = (page) => page.textContent('#pcSyncStatus');

export async function waitForStatus(page, pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('pcSyncStatus').textContent),
    pattern.source);
}

// Connects the PC through the preview, answering the question with yes.
export async function connectPc(page) {
  await openSyncPanel(page);
  await page.waitForFunction(() => !document.getElementById('pcSyncStart').disabled);
  await page.click('#pcSyncStart');
  await page.waitForSelector('#pcSyncConnect:not([disabled])');
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#pcSyncConnect');
  await waitForStatus(page, /^Klubbdata er synkronisert\. 0 lokale endringer venter\./);
}

// Adds records to the page's collections and writes them, as a feature does.
export async function addRecords(page, { events = [], registrations = [], results = [], athletes = [] }) {
  await page.evaluate(async (records) => {
    eventDatabase.push(...records.events);
    registrationDatabase.push(...records.registrations);
    finalizedResults.push(...records.results);
    athleteRecords.push(...records.athletes);
    await window.quorvalindePersistSqliteState({ throwOnError: true });
  }, { events, registrations, results, athletes });
}

export { settle };
