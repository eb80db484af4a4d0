// The demo station's update publishing: a manifest and a program signed with the real minisign
// tool, served byte for byte, faultable like every other station address.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawnSync } from 'node:child_process';
import { writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDemoStation, hostPlatform } from '../../tools/demo-station/station.js';
import { makeTempFolder, removeFolder } from '../support/temp-folder.js';

function request(url, { method = 'GET', body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), complete: res.complete }));
      res.on('error', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), complete: false }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const json = async (url, options) => {
  const r = await request(url, options);
  return { ...r, value: JSON.parse(r.body.toString('utf8')) };
};

function minisign(args) {
  const r = spawnSync('minisign', args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `minisign ${args.join(' ')}: ${r.stderr}`);
}

describe('demo station updates', () => {
  let st;
  let dir;
  let program;
  const post = (release) => json(`${st.origin}/__demo/update`, { method: 'POST', body: JSON.stringify(release) });

  before(async () => {
    dir = makeTempFolder('demo-update');
    minisign(['-G', '-W', '-p', join(dir, 'key.pub'), '-s', join(dir, 'key.sec')]);
    program = join(dir, 'orvane-1.4.11');
    writeFileSync(program, Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7) & 255)));
    minisign(['-S', '-s', join(dir, 'key.sec'), '-m', program]);
    st = await startDemoStation({ paced: false });
  });
  after(async () => {
    await st.close();
    removeFolder(dir);
  });
  beforeEach(() => {
    st.withdrawUpdate();
    st.clearFaults();
  });

  it('publishes nothing until told to', async () => {
    assert.equal((await request(`${st.origin}/downloads/latest.json`)).status, 404);
    assert.equal((await request(`${st.origin}/downloads/orvane-1.4.11`)).status, 404);
    assert.equal((await json(`${st.origin}/__demo/update`)).value, null);
  });

  it('serves a manifest and the signed program that the minisign tool verifies', async () => {
    const published = await post({ version: '1.4.11', file: program, notes: 'Faster start' });
    assert.equal(published.status, 200);
    const manifest = (await json(`${st.origin}/downloads/latest.json`)).value;
    assert.deepEqual(Object.keys(manifest), ['version', 'notes', 'pub_date', 'platforms']);
    assert.equal(manifest.version, '1.4.11');
    assert.equal(manifest.notes, 'Faster start');
    assert.ok(!Number.isNaN(Date.parse(manifest.pub_date)));
    const entry = manifest.platforms[hostPlatform()];
    assert.equal(entry.url, `${st.origin}/downloads/orvane-1.4.11`);
    assert.equal(entry.url, published.value.url);

    const download = await request(entry.url);
    assert.equal(download.status, 200);
    assert.equal(download.headers['content-type'], 'application/octet-stream');
    assert.deepEqual(download.body, readFileSync(program));
    const served = join(dir, 'served');
    writeFileSync(served, download.body);
    writeFileSync(`${served}.minisig`, entry.signature);
    minisign(['-V', '-q', '-p', join(dir, 'key.pub'), '-m', served]);

    assert.equal((await request(`${st.origin}/downloads/other`)).status, 404);
    assert.equal((await json(`${st.origin}/__demo/update`, { method: 'DELETE' })).value.cleared, 1);
    assert.equal((await request(`${st.origin}/downloads/latest.json`)).status, 404);
  });

  it('lets faults break the manifest and the download', async () => {
    st.publishUpdate({ version: '1.4.11', file: program, name: 'orvane' });
    st.addFault({ path: '/downloads/orvane', action: 'truncate', bytes: 1000 });
    const cut = await request(`${st.origin}/downloads/orvane`);
    assert.equal(cut.body.length, 1000);
    assert.equal(cut.complete, false);
    st.addFault({ path: '/downloads/latest.json', action: 'status', status: 503, times: 1 });
    assert.equal((await request(`${st.origin}/downloads/latest.json`)).status, 503);
    assert.equal((await request(`${st.origin}/downloads/latest.json`)).status, 200);
    assert.ok(st.requestLog().some((e) => e.path === '/downloads/orvane' && e.fault));
  });

  it('refuses a release it cannot serve, with a reason', async () => {
    const bad = [
      { file: program },
      { version: '1.4.11' },
      { version: '1.4.11', file: 'relative/path' },
      { version: '1.4.11', file: join(dir, 'missing') },
      { version: '1.4.11', file: program, signature: join(dir, 'missing.minisig') },
      { version: '1.4.11', file: join(dir, 'key.pub') },  // no signature beside it
      { version: '1.4.11', file: program, notes: 5 },
      { version: '1.4.11', file: program, name: '../escape' },
      { version: '1.4.11', file: program, name: 'latest.json' },
      { version: '1.4.11', file: program, sig: 'x' },
      [],
    ];
    for (const release of bad) {
      const r = await post(release);
      assert.equal(r.status, 400, JSON.stringify(release));
      assert.equal(typeof r.value.error, 'string');
    }
    assert.equal((await json(`${st.origin}/__demo/update`)).value, null);
  });

  it('publishes a release given at start', async () => {
    const own = await startDemoStation({ paced: false, update: { version: '2.0.0', file: program } });
    try {
      const manifest = (await json(`${own.origin}/downloads/latest.json`)).value;
      assert.equal(manifest.version, '2.0.0');
      assert.equal(manifest.notes, null);
    } finally {
      await own.close();
    }
  });
});
