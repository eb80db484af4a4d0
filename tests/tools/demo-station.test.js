import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startDemoStation, ICY_METAINT, BURST_SECONDS } from '../../tools/demo-station/station.js';
import { parseMp3, readFrameHeader } from '../../tools/demo-station/mp3.js';

const stationDir = fileURLToPath(new URL('../../tools/demo-station/', import.meta.url));
const fixture = (mount) => parseMp3(readFileSync(`${stationDir}fixtures/${mount}.mp3`));
const RELAY_UA = 'ORVANE-Desktop/1.0';

/** One HTTP exchange, body read to the end. Rejects when the connection fails. */
function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), complete: res.complete }));
      res.on('error', (err) => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), complete: false, err }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const json = async (url, options) => {
  const r = await request(url, options);
  return { ...r, value: JSON.parse(r.body.toString('utf8')) };
};

/** Reads a stream until `bytes` body bytes have arrived (or it ends), then hangs up. */
function readStream(url, { headers = {}, bytes = Infinity, ms = Infinity } = {}) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const req = http.get(url, { headers, agent: false }, (res) => {
      const chunks = [];
      let size = 0;
      let timer = null;
      const finish = (ended) => {
        clearTimeout(timer);
        req.destroy();
        const elapsed = (performance.now() - started) / 1000;
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), ended, elapsed });
      };
      if (ms !== Infinity) timer = setTimeout(() => finish(false), ms);
      res.on('data', (c) => {
        chunks.push(c);
        size += c.length;
        if (size >= bytes) finish(false);
      });
      res.on('end', () => finish(true));
      res.on('error', () => finish(true));
    });
    req.on('error', reject);
  });
}

/** Walks MP3 frames from offset 0; returns how many whole frames chained up without a gap. */
function frameChain(buf) {
  let pos = 0;
  let count = 0;
  for (;;) {
    const h = readFrameHeader(buf, pos);
    if (h === null || pos + h.length > buf.length) break;
    pos += h.length;
    count += 1;
  }
  return { count, consumed: pos };
}

/** Splits an ICY stream into its audio and its metadata blocks; asserts the block positions. */
function splitIcy(body) {
  const audio = [];
  const blocks = [];
  let pos = 0;
  while (pos + ICY_METAINT < body.length) {
    audio.push(body.subarray(pos, pos + ICY_METAINT));
    pos += ICY_METAINT;
    const len = body[pos] * 16;
    blocks.push(body.subarray(pos + 1, pos + 1 + len).toString('utf8').replace(/\0+$/, ''));
    pos += 1 + len;
  }
  return { audio: Buffer.concat(audio), blocks };
}

describe('MP3 frame scanning', () => {
  const frames = fixture('fen');
  const three = frames.data.subarray(0, frames.frames[3].offset);
  const first = frames.data.subarray(0, frames.frames[1].offset);
  // An ID3v2 tag (10-byte head, syncsafe size 20) whose payload holds a false frame sync.
  const id3v2 = Buffer.concat([Buffer.from('ID3\x03\x00\x00\x00\x00\x00\x14', 'latin1'), Buffer.alloc(20, 0xff)]);
  const id3v1 = Buffer.concat([Buffer.from('TAG', 'latin1'), Buffer.alloc(125, 0xff)]);
  const summary = Buffer.from(first);
  summary.write('Info', 4 + 17, 'latin1'); // mono MPEG-1: the tag sits after 17 bytes of side info
  const cases = [
    { name: 'leading ID3v2 tag', file: Buffer.concat([id3v2, three]) },
    { name: 'trailing ID3v1 tag', file: Buffer.concat([three, id3v1]) },
    { name: 'encoder summary frame', file: Buffer.concat([summary, three]) },
    {
      name: 'junk before the first frame and a cut-off last frame',
      file: Buffer.concat([Buffer.from([0xff, 0xfb, 0x00, 1, 2]), three, first.subarray(0, 100)]),
    },
  ];
  for (const c of cases) {
    it(`keeps exactly the audio frames with a ${c.name}`, () => {
      const parsed = parseMp3(c.file);
      assert.deepEqual(parsed.data, three);
      assert.equal(parsed.frames.length, 3);
      assert.equal(parsed.sampleRate, 44100);
    });
  }
  it('refuses a file without frames', () => {
    assert.throws(() => parseMp3(Buffer.from('not audio at all')), /no MPEG/);
  });
});

describe('demo station streams', () => {
  let st;
  before(async () => {
    st = await startDemoStation({ paced: false });
  });
  after(() => st.close());

  const forms = [
    { name: 'origin /live/', base: 'origin', path: '/live/orvn', mount: 'orvn' },
    { name: 'origin /stream.php', base: 'origin', path: '/stream.php?mount=luma&x=1', mount: 'luma' },
    { name: 'streaming server', base: 'stream', path: '/bassline', mount: 'bassline' },
    { name: 'metadata refused explicitly', base: 'stream', path: '/126', mount: '126', headers: { 'Icy-MetaData': '0' } },
  ];
  for (const f of forms) {
    it(`serves the looping mount as bare MP3 frames (${f.name})`, async () => {
      const loop = fixture(f.mount);
      const want = loop.data.length * 2 + 5000; // crosses the loop's end twice
      const r = await readStream(st[f.base] + f.path, { headers: f.headers, bytes: want });
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-type'], 'audio/mpeg');
      assert.equal(r.headers['access-control-allow-origin'], '*');
      assert.equal(r.headers['icy-metaint'], undefined);
      assert.equal(r.headers['content-length'], undefined);
      assert.equal(r.headers['transfer-encoding'], undefined);
      const body = r.body.subarray(0, want);
      // Any interleaved metadata would break the chain of frame lengths.
      const chain = frameChain(body);
      assert.ok(body.length - chain.consumed < 1500, `frames stop chaining at ${chain.consumed} of ${body.length}`);
      assert.deepEqual(body.subarray(0, loop.data.length * 2), Buffer.concat([loop.data, loop.data]));
    });
  }

  it('interleaves ICY metadata every 16000 audio bytes only when asked, naming the current track', async () => {
    const r = await readStream(`${st.origin}/live/mesa`, { headers: { 'Icy-MetaData': '1' }, bytes: ICY_METAINT * 4 + 200 });
    assert.equal(r.headers['icy-metaint'], '16000');
    const { audio, blocks } = splitIcy(r.body);
    assert.equal(blocks.length, 4);
    const title = st.state()['4'].title;
    assert.equal(blocks[0], `StreamTitle='${title}';`);
    for (const b of blocks.slice(1)) assert.ok(b === '' || b === blocks[0], `unexpected block ${JSON.stringify(b)}`);
    const loop = fixture('mesa');
    assert.deepEqual(audio.subarray(0, loop.data.length), loop.data);
    assert.ok(frameChain(audio).consumed > audio.length - 1500);
  });

  it('sends a new StreamTitle when the track changes', async () => {
    const before = st.state()['3'].title;
    const sink = [];
    let needle = null;
    await new Promise((resolve, reject) => {
      const req = http.get(`${st.stream}/fen`, { headers: { 'Icy-MetaData': '1' }, agent: false }, (res) => {
        let size = 0;
        let tail = Buffer.alloc(0);
        res.on('data', (c) => {
          sink.push(c);
          size += c.length;
          if (needle === null) {
            st.nextTrack(3);
            needle = Buffer.from(`StreamTitle='${st.state()['3'].title}';`);
          }
          // The station may be well ahead of this reader, so read on until the new title shows up.
          const window = Buffer.concat([tail, c]);
          if (window.includes(needle) || size > 32 * 1024 * 1024) {
            req.destroy();
            resolve();
          }
          tail = window.subarray(Math.max(0, window.length - needle.length));
        });
      });
      req.on('error', reject);
    });
    const titles = splitIcy(Buffer.concat(sink)).blocks.filter((b) => b !== '');
    assert.equal(titles[0], `StreamTitle='${before}';`);
    assert.equal(titles.at(-1), needle.toString());
    assert.equal(titles.length, 2);
  });

  it('answers HEAD with the stream headers and no body, and unknown mounts with 404', async () => {
    const head = await request(`${st.origin}/live/fen`, { method: 'HEAD', headers: { 'Icy-MetaData': '1' } });
    assert.equal(head.status, 200);
    assert.equal(head.headers['content-type'], 'audio/mpeg');
    assert.equal(head.headers['icy-metaint'], '16000');
    assert.equal(head.body.length, 0);
    const unknown = ['/live/nope', '/stream.php?mount=nope', '/stream.php', '/live/orvn/extra'].map((p) => st.origin + p);
    for (const url of [...unknown, `${st.stream}/nope`]) {
      const r = await request(url);
      assert.equal(r.status, 404, url);
      assert.equal(r.headers['access-control-allow-origin'], '*', url);
    }
  });

  it('streams unpaced far faster than real time', async () => {
    const loop = fixture('orvn');
    const seconds = 20;
    const r = await readStream(`${st.origin}/live/orvn`, { bytes: loop.byteRate * seconds });
    assert.ok(r.elapsed < seconds / 2, `${seconds} s of audio took ${r.elapsed.toFixed(2)} s`);
  });
});

describe('demo station pacing', () => {
  let st;
  before(async () => {
    st = await startDemoStation();
  });
  after(() => st.close());

  it('delivers a paced stream at about real time after a short burst', async () => {
    const loop = fixture('luma');
    const r = await readStream(`${st.stream}/luma`, { ms: 1200 });
    // The reader's clock starts before the station's, so this bound cannot be broken by a slow machine.
    const ceiling = loop.byteRate * (r.elapsed + BURST_SECONDS) + 500;
    assert.ok(r.body.length <= ceiling, `${r.body.length} bytes after ${r.elapsed.toFixed(2)} s, ceiling ${ceiling}`);
    assert.ok(r.body.length < 3 * loop.byteRate * r.elapsed);
    assert.ok(r.body.length >= loop.byteRate * BURST_SECONDS * 0.9, 'the start-up burst arrives at once');
  });

  it('stops every timer of a stream when its listener leaves', async () => {
    const timers = () => process.getActiveResourcesInfo().filter((t) => t === 'Timeout').length;
    const baseline = timers();
    const r = await readStream(`${st.origin}/live/126`, { ms: 400 });
    assert.equal(r.status, 200);
    let left = timers();
    // The station hears of the hang-up a moment later; a timer that has fired no longer counts.
    for (let i = 0; i < 200 && left > baseline; i++) {
      await new Promise((resolve) => setTimeout(resolve, 10));
      left = timers();
    }
    assert.ok(left <= baseline, `${left - baseline} timers left behind`);
  });
});

describe('demo station now-playing, covers and control', () => {
  let st;
  before(async () => {
    st = await startDemoStation({ paced: false, trackSeconds: 600 });
  });
  after(() => st.close());
  beforeEach(() => {
    st.clearFaults();
    st.clearLog();
  });

  it('reports the current track on the origin and on the streaming server', async () => {
    for (const sid of [1, 2, 3, 4, 5, 6]) {
      const s = st.state()[sid];
      const np = await json(`${st.origin}/nowplaying.php?sid=${sid}&_=${Date.now()}`);
      assert.equal(np.status, 200);
      assert.equal(np.headers['access-control-allow-origin'], '*');
      assert.equal(np.value.songtitle, s.title);
      assert.match(np.value.songtitle, / - /);
      assert.equal(np.value.currentlisteners, s.listeners);
      assert.equal(np.value.streamstatus, 1);
      const stats = await json(`${st.stream}/stats?sid=${sid}&json=1`);
      assert.deepEqual(stats.value, { songtitle: s.title, currentlisteners: s.listeners, streamstatus: 1 });
      assert.equal(stats.headers['access-control-allow-origin'], '*');
    }
    const unknown = ['/nowplaying.php?sid=7', '/nowplaying.php', '/nowplaying.php?sid=x'].map((p) => st.origin + p);
    for (const url of [...unknown, `${st.stream}/stats?sid=0&json=1`]) {
      assert.equal((await request(url)).status, 404, url);
    }
  });

  it('moves every station through its playlist with a cover member in each form a station may write, or none', async () => {
    for (const sid of [1, 2, 3, 4, 5, 6]) {
      const seen = [];
      for (let k = 1; k <= 4; k++) {
        st.setTrack(sid, k);
        seen.push((await json(`${st.origin}/nowplaying.php?sid=${sid}`)).value);
      }
      assert.equal(new Set(seen.map((v) => v.songtitle)).size, 4);
      assert.equal(new Set(seen.map((v) => v.currentlisteners)).size > 1, true);
      assert.equal(seen[0].cover, `/cover.php?sid=${sid}&track=1`);
      assert.equal(seen[1].cover, `${sid % 2 === 0 ? './' : ''}cover.php?sid=${sid}&track=2`);
      assert.equal(seen[2].cover, `${st.origin}/cover.php?sid=${sid}&track=3#cover`);
      assert.equal('cover' in seen[3], false);
    }
  });

  it('advances a track on request, one station or all', async () => {
    const before = st.state();
    const one = await json(`${st.origin}/__demo/next?sid=2`, { method: 'POST' });
    assert.equal(one.status, 200);
    assert.notEqual(one.value['2'].title, before['2'].title);
    assert.equal(one.value['1'].title, before['1'].title);
    const all = await json(`${st.origin}/__demo/next`, { method: 'POST' });
    for (const sid of ['1', '3', '4', '5', '6']) assert.notEqual(all.value[sid].title, before[sid].title, sid);
    assert.equal((await request(`${st.origin}/__demo/next?sid=9`, { method: 'POST' })).status, 400);
  });

  it('changes tracks by itself every trackSeconds', async () => {
    const quick = await startDemoStation({ paced: false, trackSeconds: 0.2 });
    try {
      const first = quick.state()['1'].title;
      let now = first;
      for (let i = 0; i < 100 && now === first; i++) {
        await new Promise((resolve) => setTimeout(resolve, 20));
        now = (await json(`${quick.origin}/nowplaying.php?sid=1`)).value.songtitle;
      }
      assert.notEqual(now, first);
    } finally {
      await quick.close();
    }
  });

  it('serves a distinct PNG or JPEG cover per track, by number or by title', async () => {
    const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const JPEG = Buffer.from([0xff, 0xd8, 0xff]);
    const bodies = new Set();
    for (const sid of [1, 6]) {
      for (let k = 1; k <= 4; k++) {
        const r = await request(`${st.origin}/cover.php?sid=${sid}&track=${k}`);
        assert.equal(r.status, 200);
        assert.equal(r.headers['access-control-allow-origin'], '*');
        const png = r.body.subarray(0, 8).equals(PNG);
        const jpeg = r.body.subarray(0, 3).equals(JPEG);
        assert.equal(r.headers['content-type'], png ? 'image/png' : 'image/jpeg');
        assert.ok(png || jpeg, `sid ${sid} track ${k} is no image`);
        assert.equal(png, k % 2 === 1);
        bodies.add(r.body.toString('base64'));
      }
    }
    assert.equal(bodies.size, 8);
    st.setTrack(1, 3);
    const title = st.state()['1'].title;
    const byTitle = await request(`${st.origin}/cover.php?sid=1&k=${encodeURIComponent(title)}`);
    const byNumber = await request(`${st.origin}/cover.php?sid=1&track=3`);
    assert.deepEqual(byTitle.body, byNumber.body);
    for (const q of ['sid=1&track=5', 'sid=1&track=0', 'sid=9&track=1', 'sid=1', 'sid=1&k=nobody']) {
      assert.equal((await request(`${st.origin}/cover.php?${q}`)).status, 404, q);
    }
  });

  it('answers cross-origin preflights on station addresses', async () => {
    const urls = [
      ...['/live/orvn', '/nowplaying.php?sid=1', '/cover.php?sid=1&track=1'].map((p) => st.origin + p),
      ...['/stats?sid=1&json=1', '/orvn'].map((p) => st.stream + p),
    ];
    const headers = { Origin: 'orvane://localhost', 'Access-Control-Request-Method': 'GET' };
    for (const url of urls) {
      const r = await request(url, { method: 'OPTIONS', headers });
      assert.equal(r.status, 204, url);
      assert.equal(r.headers['access-control-allow-origin'], '*', url);
      assert.match(r.headers['access-control-allow-methods'], /GET/);
    }
  });

  it('logs every station request with method, path and query, and lower-cased headers', async () => {
    await request(`${st.origin}/nowplaying.php?sid=1&_=42`, { headers: { 'X-Test-Case': 'Log Me', 'User-Agent': RELAY_UA } });
    await readStream(`${st.stream}/orvn`, { headers: { 'Icy-MetaData': '0' }, bytes: 100 });
    await request(`${st.origin}/__demo/state`);
    await request(`${st.origin}/live/orvn`, { method: 'HEAD' });
    const { value: log } = await json(`${st.origin}/__demo/log`);
    assert.deepEqual(
      log.map((e) => [e.server, e.method, e.path]),
      [
        ['origin', 'GET', '/nowplaying.php?sid=1&_=42'],
        ['stream', 'GET', '/orvn'],
        ['origin', 'HEAD', '/live/orvn'],
      ],
    );
    assert.equal(log[0].headers['x-test-case'], 'Log Me');
    assert.equal(log[0].headers['user-agent'], RELAY_UA);
    assert.equal(log[1].headers['icy-metadata'], '0');
    assert.ok(log[0].seq < log[1].seq && log[1].seq < log[2].seq);
    assert.ok(Math.abs(log[0].time - Date.now()) < 60000);
    assert.deepEqual(st.requestLog(), log);
    assert.equal((await request(`${st.origin}/__demo/log`, { method: 'DELETE' })).status, 200);
    assert.deepEqual((await json(`${st.origin}/__demo/log`)).value, []);
  });
});

describe('demo station faults', () => {
  let st;
  before(async () => {
    st = await startDemoStation({ paced: false });
  });
  after(() => st.close());
  beforeEach(() => {
    st.clearFaults();
    st.clearLog();
  });

  const addFault = async (fault) => {
    const headers = { 'Content-Type': 'application/json' };
    const r = await json(`${st.origin}/__demo/faults`, { method: 'POST', headers, body: JSON.stringify(fault) });
    assert.equal(r.status, 200, JSON.stringify(r.value));
    return r.value.id;
  };

  it('refuses a matching request by dropping the connection without an answer', async () => {
    const id = await addFault({ path: '/live/orvn', action: 'refuse' });
    await assert.rejects(request(`${st.origin}/live/orvn`), (err) => err.code === 'ECONNRESET' || /hang up/.test(err.message));
    const ok = await readStream(`${st.origin}/live/luma`, { bytes: 10 });
    assert.equal(ok.status, 200);
    assert.equal(st.requestLog()[0].fault, id);
    assert.equal(st.requestLog()[1].fault, undefined);
  });

  it('answers a matching request with the given status, 503 by default', async () => {
    await addFault({ server: 'stream', action: 'status', status: 404 });
    await addFault({ action: 'status', path: '/nowplaying.php' });
    const r = await request(`${st.stream}/stats?sid=1&json=1`);
    assert.equal(r.status, 404);
    assert.match(r.body.toString(), /fault/);
    assert.equal((await request(`${st.origin}/nowplaying.php?sid=1`)).status, 503);
    assert.equal((await request(`${st.origin}/cover.php?sid=1&track=1`)).status, 200);
  });

  it('stalls a matching request until the station closes', async () => {
    const own = await startDemoStation({ paced: false });
    try {
      own.addFault({ mount: 'fen', action: 'stall' });
      let answered = false;
      const pending = request(`${own.stream}/fen`).then(
        () => (answered = true),
        () => 'closed',
      );
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(answered, false);
      assert.equal(own.requestLog().length, 1);
      await own.close();
      assert.equal(await pending, 'closed');
    } finally {
      await own.close();
    }
  });

  it('truncates a matching answer after exactly the given number of body bytes', async () => {
    await addFault({ mount: 'orvn', action: 'truncate', bytes: 5000 });
    const r = await readStream(`${st.stream}/orvn`, { headers: { 'Icy-MetaData': '1' } });
    assert.equal(r.status, 200);
    assert.equal(r.ended, true);
    assert.equal(r.body.length, 5000);
    assert.deepEqual(r.body, fixture('orvn').data.subarray(0, 5000));
    await addFault({ path: '/nowplaying.php', action: 'truncate', bytes: 10 });
    const np = await request(`${st.origin}/nowplaying.php?sid=1`);
    assert.equal(np.body.length, 10);
    assert.equal(np.complete, false);
  });

  it('matches a mount in every stream address form and nothing else', async () => {
    await addFault({ mount: 'orvn', action: 'status', status: 502 });
    for (const url of [`${st.origin}/live/orvn`, `${st.origin}/stream.php?mount=orvn`, `${st.stream}/orvn`]) {
      assert.equal((await request(url, { method: 'HEAD' })).status, 502, url);
    }
    for (const url of [`${st.origin}/live/luma`, `${st.stream}/luma`, `${st.origin}/nowplaying.php?sid=1`]) {
      assert.equal((await request(url, { method: 'HEAD' })).status, 200, url);
    }
  });

  it('fails only the relay when matching its user agent, for the given number of times', async () => {
    await addFault({ header: { 'USER-AGENT': RELAY_UA }, action: 'status', status: 503, times: 2 });
    const relay = { method: 'HEAD', headers: { 'User-Agent': RELAY_UA, 'Icy-MetaData': '0' } };
    const other = { method: 'HEAD', headers: { 'User-Agent': 'ORVANE-Desktop/warmup' } };
    assert.equal((await request(`${st.origin}/live/orvn`, other)).status, 200);
    assert.equal((await request(`${st.origin}/live/orvn`, relay)).status, 503);
    assert.equal((await request(`${st.origin}/stream.php?mount=orvn`, relay)).status, 503);
    assert.equal((await request(`${st.stream}/orvn`, relay)).status, 200);
    assert.deepEqual((await json(`${st.origin}/__demo/faults`)).value, []);
  });

  it('keeps a fault without a count until the faults are cleared', async () => {
    await addFault({ path: '/cover.php', action: 'status', status: 500 });
    for (let i = 0; i < 3; i++) assert.equal((await request(`${st.origin}/cover.php?sid=1&track=1`)).status, 500);
    assert.equal((await json(`${st.origin}/__demo/faults`, { method: 'DELETE' })).value.cleared, 1);
    assert.equal((await request(`${st.origin}/cover.php?sid=1&track=1`)).status, 200);
  });

  it('rejects malformed faults with a reason', async () => {
    const bad = [
      { action: 'explode' },
      { path: '/live' },
      { action: 'status', status: 99 },
      { action: 'truncate' },
      { action: 'refuse', bytes: 3 },
      { action: 'refuse', times: 0 },
      { action: 'refuse', server: 'both' },
      { action: 'refuse', header: { 'user-agent': 1 } },
      { action: 'refuse', count: 2 },
      { action: 'answer' },
      { action: 'answer', body: '{}', type: 'text/html\r\nX-Evil: 1' },
      { action: 'status', body: '{}' },
      [],
    ];
    for (const fault of bad) {
      const r = await json(`${st.origin}/__demo/faults`, { method: 'POST', body: JSON.stringify(fault) });
      assert.equal(r.status, 400, JSON.stringify(fault));
      assert.equal(typeof r.value.error, 'string');
    }
    assert.equal((await json(`${st.origin}/__demo/faults`, { method: 'POST', body: '{' })).status, 400);
    assert.throws(() => st.addFault({ action: 'stall', mount: '' }), /mount/);
    assert.deepEqual((await json(`${st.origin}/__demo/faults`)).value, []);
  });
});

describe('demo station sharing', () => {
  let st;
  before(async () => {
    st = await startDemoStation({ paced: false });
  });
  after(() => st.close());
  beforeEach(() => {
    st.clearFaults();
    st.clearLog();
  });

  const FORM = 'application/x-www-form-urlencoded';
  const post = (body, type = FORM) =>
    json(`${st.origin}/share-clip.php`, { method: 'POST', headers: { 'Content-Type': type }, body });
  const form = (fields) => new URLSearchParams(fields).toString();
  const page = async (url) => {
    const r = await request(url);
    return { ...r, text: r.body.toString('utf8') };
  };

  it('makes a clip from the form and serves its page, every text escaped, offering the download only when allowed', async () => {
    const artist = `"O'Neil" <b>&</b> فيروز 🎧`;
    const title = 'Ж'.repeat(5000);
    const sent = form({ mount: 'orvn', bg: 'c6f000', fg: 'e6007e', nodl: '0', artist, title });
    const made = await post(sent);
    assert.equal(made.status, 200);
    assert.equal(made.headers['access-control-allow-origin'], '*');
    assert.equal(made.value.ok, true);
    assert.match(made.value.url, new RegExp(`^${st.origin}/share/orvn/[A-Za-z0-9_-]+$`));
    assert.equal(st.requestLog()[0].body, sent);

    const shown = await page(made.value.url);
    assert.equal(shown.status, 200);
    assert.match(shown.headers['content-type'], /^text\/html/);
    assert.match(shown.headers['content-security-policy'], /default-src 'none'/);
    assert.ok(shown.text.includes('&quot;O&#39;Neil&quot; &lt;b&gt;&amp;&lt;/b&gt; فيروز 🎧'), shown.text.slice(0, 600));
    assert.ok(!shown.text.includes('<b>'));
    assert.ok(shown.text.includes(title));
    assert.ok(shown.text.includes('background:#c6f000;color:#e6007e'));
    assert.match(shown.text, /data-download="allowed"/);
    const file = await request(`${made.value.url}/download`);
    assert.equal(file.status, 200);
    assert.equal(file.headers['content-type'], 'audio/mpeg');
    assert.match(file.headers['content-disposition'], /^attachment/);

    const locked = await post(form({ mount: 'luma', bg: '0e1b3a', fg: 'f3ecd9', nodl: '1' }));
    const lockedPage = await page(locked.value.url);
    assert.match(lockedPage.text, /data-download="blocked"/);
    assert.ok(!lockedPage.text.includes('/download'));
    assert.equal((await request(`${locked.value.url}/download`)).status, 403);
  });

  it('refuses a bad form with ok false and a reason', async () => {
    const good = { mount: 'orvn', bg: 'c6f000', fg: 'e6007e', nodl: '1' };
    const cases = [
      ['no mount', form({ bg: 'c6f000', fg: 'e6007e', nodl: '1' }), FORM, 400, /mount/],
      ['an unknown mount', form({ ...good, mount: 'nope' }), FORM, 400, /mount/],
      ['a colour in upper case', form({ ...good, bg: 'C6F000' }), FORM, 400, /bg/],
      ['a colour with its hash sign', form({ ...good, fg: '#e6007e' }), FORM, 400, /fg/],
      ['nodl other than 0 or 1', form({ ...good, nodl: 'yes' }), FORM, 400, /nodl/],
      ['an unknown field', form({ ...good, cover: 'x' }), FORM, 400, /cover/],
      ['a field twice', `${form(good)}&mount=luma`, FORM, 400, /twice/],
      ['an empty title', form({ ...good, title: ' ' }), FORM, 400, /title/],
      ['a title past the limit', form({ ...good, title: 'x'.repeat(8193) }), FORM, 400, /title/],
      ['a JSON body', JSON.stringify(good), 'application/json', 415, /form/],
      ['a body past 64 kB', form({ ...good, title: 'x'.repeat(70000) }), FORM, 413, /large/],
    ];
    for (const [what, body, type, status, reason] of cases) {
      const r = await post(body, type);
      assert.equal(r.status, status, what);
      assert.equal(r.value.ok, false, what);
      assert.match(r.value.error, reason, what);
    }
    const get = await json(`${st.origin}/share-clip.php`);
    assert.equal(get.status, 405);
    assert.equal(get.value.ok, false);
    const pre = await request(`${st.origin}/share-clip.php`, { method: 'OPTIONS', headers: { 'Access-Control-Request-Method': 'POST' } });
    assert.equal(pre.status, 204);
    assert.match(pre.headers['access-control-allow-methods'], /POST/);
  });

  it('serves the plain link\u2019s page from its query, never offering the download; unknown mounts and clips are 404', async () => {
    const plain = await page(`${st.origin}/share/mesa?bg=f26a1b&fg=141414&artist=A%22B&title=%3Cscript%3Ex%3C%2Fscript%3E`);
    assert.equal(plain.status, 200);
    assert.ok(plain.text.includes('A&quot;B'));
    assert.ok(plain.text.includes('&lt;script&gt;x&lt;/script&gt;'));
    assert.ok(plain.text.includes('background:#f26a1b;color:#141414'));
    assert.match(plain.text, /data-download="blocked"/);
    const badColour = await page(`${st.origin}/share/mesa?bg=${encodeURIComponent('red}body{x')}`);
    assert.ok(badColour.text.includes('background:#0a0a0a;color:#ffffff'));

    const clip = await post(form({ mount: 'orvn', bg: 'c6f000', fg: 'e6007e', nodl: '0' }));
    const id = clip.value.url.split('/').pop();
    for (const path of ['/share/nope', `/share/luma/${id}`, '/share/orvn/notaclip', `/share/orvn/${id}/extra/x`]) {
      assert.equal((await request(st.origin + path)).status, 404, path);
    }
  });

  it('answers a share request with the body and type an answer fault gives', async () => {
    await st.addFault({ path: '/share-clip.php', action: 'answer', body: '<html>busy</html>', type: 'text/html', times: 1 });
    await st.addFault({ path: '/share-clip.php', action: 'answer', body: '{"ok":true,"url":"javascript:alert(1)"}', times: 1 });
    const good = form({ mount: 'orvn', bg: 'c6f000', fg: 'e6007e', nodl: '1' });
    const html = await request(`${st.origin}/share-clip.php`, { method: 'POST', headers: { 'Content-Type': FORM }, body: good });
    assert.equal(html.status, 200);
    assert.equal(html.headers['content-type'], 'text/html');
    assert.equal(html.body.toString(), '<html>busy</html>');
    const js = await post(good);
    assert.match(js.headers['content-type'], /^application\/json/);
    assert.equal(js.value.url, 'javascript:alert(1)');
    assert.equal((await post(good)).value.ok, true);
  });
});

describe('demo station command line', () => {
  it('prints one JSON line with both addresses, serves, and exits 0 on SIGTERM', async () => {
    const args = [`${stationDir}server.js`, '--unpaced', '--track-seconds', '5'];
    const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (b) => (out += b));
    child.stderr.resume();
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    try {
      while (!out.includes('\n')) {
        await Promise.race([new Promise((resolve) => child.stdout.once('data', resolve)), exited.then(() => assert.fail('exited early'))]);
      }
      const info = JSON.parse(out);
      assert.deepEqual(Object.keys(info), ['origin', 'stream', 'originPort', 'streamPort']);
      assert.equal(info.origin, `http://127.0.0.1:${info.originPort}`);
      assert.equal(info.stream, `http://127.0.0.1:${info.streamPort}`);
      const np = await json(`${info.origin}/nowplaying.php?sid=1`);
      assert.equal(np.value.streamstatus, 1);
      const held = readStream(`${info.stream}/orvn`, {});
      await new Promise((resolve) => setTimeout(resolve, 100));
      child.kill('SIGTERM');
      assert.deepEqual(await exited, { code: 0, signal: null });
      assert.equal((await held).ended, true);
      assert.equal(out.trim().split('\n').length, 1);
    } finally {
      child.kill('SIGKILL');
    }
  });
});
