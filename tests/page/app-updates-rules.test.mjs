// The update check's rules under node: version texts and their order, the manifest's
// acceptance for the web service's origin, sizes in MB and the filter of progress events.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadRules } from './page-scripts.mjs';

const rules = loadRules('app-updates.js');
const origin = 'https://quorvalinde.no';
const good = {
  version: '0.230.0', downloadUrl: `${origin}/appz/Quorvalinde-0.230.0-setup.exe`, sizeBytes: 4096, sha256: 'Ab'.repeat(32),
};

describe('versions', () => {
  test('texts that are versions and those that are not', () => {
    const cases = [
      ['1.2', [1, 2, 0]], ['v1.2', [1, 2, 0]], ['1.2.3', [1, 2, 3]], ['v0.230.0', [0, 230, 0]], ['0.0.0', [0, 0, 0]],
      ['1', null], ['1.2.3.4', null], ['01.2', null], ['1.02', null], ['V1.2', null], ['vv1.2', null], [' 1.2', null],
      ['1.2 ', null], ['1.-2', null], ['1.2a', null], ['', null], [12, null], [null, null],
      ['9007199254740992.0', null], ['9007199254740991.0', [9007199254740991, 0, 0]],
    ];
    for (const [text, expected] of cases) assert.deepEqual(rules.parseVersion(text), expected, String(text));
  });

  test('newer compares the numbers in order; equal is not newer', () => {
    const cases = [
      ['v1.2', '1.2.0', false], ['1.10', '1.9', true], ['1.9', '1.10', false], ['0.230.0', '0.229.0', true],
      ['0.229.0', '0.229.0', false], ['0.229.1', '0.229.0', true], ['1.0', '0.999.999', true], ['2.0', 'bad', false],
      ['bad', '1.0', false],
    ];
    for (const [candidate, running, expected] of cases) {
      assert.equal(rules.isNewerVersion(candidate, running), expected, `${candidate} vs ${running}`);
    }
  });
});

describe('the manifest', () => {
  test('is accepted as a frozen copy of its four fields', () => {
    const accepted = rules.acceptManifest({ ...good, extra: 1 }, origin);
    assert.deepEqual({ ...accepted }, good);
    assert.ok(Object.isFrozen(accepted));
    assert.ok(rules.acceptManifest({ ...good, downloadUrl: `${origin}/appz/Quorvalinde%200.230%20(x64)-setup.exe` }, origin));
    assert.ok(rules.acceptManifest({ ...good, downloadUrl: `${origin}:443/appz/Quorvalinde-setup.exe` }, origin));
    assert.ok(rules.acceptManifest({ ...good, sizeBytes: 64 }, origin));
    assert.ok(rules.acceptManifest({ ...good, sizeBytes: 536870912 }, origin));
  });

  test('makes no offer when a rule is broken', () => {
    const url = (path) => `${origin}${path}`;
    const cases = [
      ['no object', null], ['a list', [good]],
      ['version not a version', { ...good, version: '0.230.0-beta' }],
      ['download address not a text', { ...good, downloadUrl: 5 }],
      ['size 63', { ...good, sizeBytes: 63 }], ['size 536870913', { ...good, sizeBytes: 536870913 }],
      ['size as text', { ...good, sizeBytes: '4096' }], ['size not whole', { ...good, sizeBytes: 4096.5 }],
      ['digest of 63', { ...good, sha256: 'a'.repeat(63) }], ['digest not hex', { ...good, sha256: 'g'.repeat(64) }],
      ['relative address', { ...good, downloadUrl: '/appz/Quorvalinde-setup.exe' }],
      ['another origin', { ...good, downloadUrl: 'https://example.no/appz/Quorvalinde-setup.exe' }],
      ['http', { ...good, downloadUrl: 'http://quorvalinde.no/appz/Quorvalinde-setup.exe' }],
      ['another port', { ...good, downloadUrl: 'https://quorvalinde.no:8443/appz/Quorvalinde-setup.exe' }],
      ['user name', { ...good, downloadUrl: 'https://u@quorvalinde.no/appz/Quorvalinde-setup.exe' }],
      ['a query', { ...good, downloadUrl: url('/appz/Quorvalinde-setup.exe?x=1') }],
      ['an empty query', { ...good, downloadUrl: url('/appz/Quorvalinde-setup.exe?') }],
      ['a fragment', { ...good, downloadUrl: url('/appz/Quorvalinde-setup.exe#x') }],
      ['outside /appz/', { ...good, downloadUrl: url('/other/Quorvalinde-setup.exe') }],
      ['lower-case product word', { ...good, downloadUrl: url('/appz/quorvalinde-setup.exe') }],
      ['no -setup.exe', { ...good, downloadUrl: url('/appz/Quorvalinde.exe') }],
      ['two dots', { ...good, downloadUrl: url('/appz/Quorvalinde..1-setup.exe') }],
      ['a slash', { ...good, downloadUrl: url('/appz/Quorvalinde/x-setup.exe') }],
      ['an encoded slash', { ...good, downloadUrl: url('/appz/Quorvalinde%2Fx-setup.exe') }],
      ['a broken escape', { ...good, downloadUrl: url('/appz/Quorvalinde%E0-setup.exe') }],
      ['a name over 180', { ...good, downloadUrl: url(`/appz/Quorvalinde${'x'.repeat(160)}-setup.exe`) }],
    ];
    for (const [name, manifest] of cases) assert.equal(rules.acceptManifest(manifest, origin), null, name);
  });
});

describe('sizes and progress', () => {
  test('sizes in MB with at most one decimal', () => {
    assert.equal(rules.formatSizeMb(0), '0 MB');
    assert.equal(rules.formatSizeMb(3 * 1048576), '3 MB');
    assert.equal(rules.formatSizeMb(1.25 * 1048576), '1,3 MB');
    assert.equal(rules.formatSizeMb(262144), '0,3 MB');
  });

  test('progress events of this download only, percent from the bytes and at most 99', () => {
    assert.deepEqual(rules.progressPercent({ received: 500, total: 1000, percent: 3 }, 1000), { received: 500, total: 1000, percent: 50 });
    assert.deepEqual(rules.progressPercent({ received: 1000, total: 1000, percent: 100 }, 1000), { received: 1000, total: 1000, percent: 99 });
    assert.deepEqual(rules.progressPercent({ received: '10', total: '1000' }, 1000), { received: 10, total: 1000, percent: 1 });
    for (const payload of [{ received: 10, total: 999 }, { received: 1001, total: 1000 }, { received: -1, total: 1000 },
      { received: 1.5, total: 1000 }, { total: 1000 }, null]) {
      assert.equal(rules.progressPercent(payload, 1000), null, JSON.stringify(payload));
    }
  });
});
