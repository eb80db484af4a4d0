// A local stand-in for the radio station: an origin server (streams, now-playing, covers, control) and a
// streaming server (streams, stats) on loopback ports, with a request log and injectable faults so tests
// can see what clients asked for and make the station misbehave on purpose.
import http from 'node:http';
import { readFileSync, statSync } from 'node:fs';
import { basename, isAbsolute } from 'node:path';
import { performance } from 'node:perf_hooks';
import { STATIONS, coverMember, coverFile } from './catalogue.js';
import { parseMp3 } from './mp3.js';
import { parseShareForm, ShareError, ClipStore, sharePath, plainClip, sharePage } from './share.js';

export const ICY_METAINT = 16000;
// Audio sent at once when a paced stream starts, so a player can begin without waiting in real time.
export const BURST_SECONDS = 1;
const CHUNK_BYTES = 16384;
const PACE_SLACK_MS = 40;
const LOG_LIMIT = 100000;
const BODY_LIMIT = 65536;
const ACTIONS = ['refuse', 'status', 'stall', 'truncate', 'answer'];
const FAULT_KEYS = ['server', 'path', 'mount', 'header', 'action', 'status', 'bytes', 'times', 'body', 'type'];
const ANSWER_TYPE = 'application/json; charset=utf-8';
const RELEASE_KEYS = ['version', 'file', 'signature', 'notes', 'platform', 'name'];
// Far above any build of the player; a published file is held in memory.
const RELEASE_FILE_LIMIT = 512 * 1024 * 1024;
const SIGNATURE_LIMIT = 4096;

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Expose-Headers': 'icy-metaint, icy-name, icy-genre, icy-br',
};
const NO_STORE = 'no-cache, no-store';

let media = null;

/** Fixture audio per mount and cover images per "mount-K", read once per process. */
function loadMedia() {
  if (media) return media;
  const dir = new URL('./fixtures/', import.meta.url);
  const audio = new Map();
  const covers = new Map();
  for (const s of STATIONS) {
    audio.set(s.mount, parseMp3(readFileSync(new URL(`${s.mount}.mp3`, dir))));
    s.tracks.forEach((_, i) => {
      const file = coverFile(s.mount, i + 1);
      covers.set(`${s.mount}-${i + 1}`, {
        type: file.endsWith('.png') ? 'image/png' : 'image/jpeg',
        body: readFileSync(new URL(`covers/${file}`, dir)),
      });
    });
  }
  media = { audio, covers };
  return media;
}

export class ControlError extends Error {}

function isCount(v, min) {
  return Number.isInteger(v) && v >= min;
}

/** Checks a fault description and returns its normalised form (header names lower-cased). */
export function normaliseFault(input) {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) throw new ControlError('fault must be a JSON object');
  for (const key of Object.keys(input)) {
    if (!FAULT_KEYS.includes(key)) throw new ControlError(`unknown fault member "${key}"`);
  }
  const { server, path, mount, header, action, status, bytes, times, body, type } = input;
  if (!ACTIONS.includes(action)) throw new ControlError(`action must be one of ${ACTIONS.join(', ')}`);
  const fault = { action };
  if (server !== undefined) {
    if (server !== 'origin' && server !== 'stream') throw new ControlError('server must be "origin" or "stream"');
    fault.server = server;
  }
  if (path !== undefined) {
    if (typeof path !== 'string' || path === '') throw new ControlError('path must be a non-empty string');
    fault.path = path;
  }
  if (mount !== undefined) {
    if (typeof mount !== 'string' || mount === '') throw new ControlError('mount must be a non-empty string');
    fault.mount = mount;
  }
  if (header !== undefined) {
    if (header === null || typeof header !== 'object' || Array.isArray(header)) throw new ControlError('header must be an object');
    fault.header = {};
    for (const [name, value] of Object.entries(header)) {
      if (typeof value !== 'string') throw new ControlError(`header "${name}" must have a string value`);
      fault.header[name.toLowerCase()] = value;
    }
  }
  if (action === 'status' || action === 'answer') {
    if (status !== undefined && !(isCount(status, 200) && status <= 599)) {
      throw new ControlError('status must be a whole number from 200 to 599');
    }
    fault.status = status ?? (action === 'status' ? 503 : 200);
  } else if (status !== undefined) {
    throw new ControlError('status applies only to the actions "status" and "answer"');
  }
  if (action === 'answer') {
    if (typeof body !== 'string') throw new ControlError('answer needs "body", a string');
    if (type !== undefined && (typeof type !== 'string' || type === '' || /[\r\n]/.test(type))) {
      throw new ControlError('type must be a one-line content type');
    }
    fault.body = body;
    fault.type = type ?? ANSWER_TYPE;
  } else if (body !== undefined || type !== undefined) {
    throw new ControlError('body and type apply only to the action "answer"');
  }
  if (action === 'truncate') {
    if (!isCount(bytes, 0)) throw new ControlError('truncate needs "bytes", a whole number of at least 0');
    fault.bytes = bytes;
  } else if (bytes !== undefined) {
    throw new ControlError('bytes applies only to the action "truncate"');
  }
  if (times !== undefined) {
    if (!isCount(times, 1)) throw new ControlError('times must be a whole number of at least 1');
    fault.times = times;
  }
  return fault;
}

/** The platform name this machine's player looks for in the update manifest. */
export function hostPlatform() {
  const arch = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686', arm: 'armv7' }[process.arch] ?? process.arch;
  return `linux-${arch}`;
}

/**
 * Checks a release description and reads its files: the program and its minisign signature
 * (by default the program's path + ".minisig"). Returns what the station serves.
 */
export function loadRelease(input) {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) throw new ControlError('release must be a JSON object');
  for (const key of Object.keys(input)) {
    if (!RELEASE_KEYS.includes(key)) throw new ControlError(`unknown release member "${key}"`);
  }
  const { version, file, signature = `${file}.minisig`, notes = null, platform = hostPlatform(), name = basename(String(file ?? '')) } = input;
  if (typeof version !== 'string' || version === '') throw new ControlError('version must be a non-empty string');
  for (const [label, path] of [['file', file], ['signature', signature]]) {
    if (typeof path !== 'string' || !isAbsolute(path)) throw new ControlError(`${label} must be an absolute path`);
  }
  if (notes !== null && typeof notes !== 'string') throw new ControlError('notes must be a string or null');
  if (typeof platform !== 'string' || platform === '') throw new ControlError('platform must be a non-empty string');
  if (typeof name !== 'string' || !/^[A-Za-z0-9._-]+$/.test(name) || name === 'latest.json') {
    throw new ControlError('name must be a plain file name other than latest.json');
  }
  const read = (label, path, limit) => {
    let size;
    try {
      size = statSync(path).size;
    } catch (err) {
      throw new ControlError(`cannot read the ${label} ${path}: ${err.code ?? err.message}`);
    }
    if (size > limit) throw new ControlError(`the ${label} ${path} is larger than ${limit} bytes`);
    return readFileSync(path);
  };
  const body = read('file', file, RELEASE_FILE_LIMIT);
  const signatureText = read('signature', signature, SIGNATURE_LIMIT).toString('utf8');
  return { version, notes, platform, name, body, signature: signatureText };
}

/** Which track each station plays: each advances every trackSeconds, the stations offset from each other. */
class Programme {
  constructor(trackSeconds) {
    this.trackMs = trackSeconds * 1000;
    this.origin = '';
    const now = Date.now();
    this.slots = new Map(
      STATIONS.map((s, i) => [s.sid, { index: 0, since: now - Math.round((i * this.trackMs) / STATIONS.length) }]),
    );
  }

  #slot(sid) {
    const slot = this.slots.get(sid);
    const passed = Math.floor((Date.now() - slot.since) / this.trackMs);
    if (passed > 0) {
      slot.index += passed;
      slot.since += passed * this.trackMs;
    }
    return slot;
  }

  current(sid) {
    const station = STATIONS.find((s) => s.sid === sid);
    const k = (this.#slot(sid).index % station.tracks.length) + 1;
    const { title, listeners } = station.tracks[k - 1];
    const cover = coverMember(this.origin, sid, k);
    return { sid, k, title, listeners, cover, image: `${this.origin}/cover.php?sid=${sid}&track=${k}` };
  }

  advance(sid) {
    const slot = this.#slot(sid);
    slot.index += 1;
    slot.since = Date.now();
  }

  set(sid, k) {
    const slot = this.#slot(sid);
    const count = STATIONS.find((s) => s.sid === sid).tracks.length;
    slot.index = slot.index - (slot.index % count) + (k - 1);
    slot.since = Date.now();
  }
}

function stationBySid(text) {
  if (typeof text !== 'string' || !/^[0-9]{1,3}$/.test(text)) return undefined;
  return STATIONS.find((s) => s.sid === Number(text));
}

function stationByMount(mount) {
  return STATIONS.find((s) => s.mount === mount);
}

/** Splits a request target without resolving it as a URL ("//live/x" must stay a path, not a host). */
function splitTarget(target) {
  const q = target.indexOf('?');
  if (q < 0) return { pathname: target, query: new URLSearchParams() };
  return { pathname: target.slice(0, q), query: new URLSearchParams(target.slice(q + 1)) };
}

/** What a request asks for: { kind, mount?, station? } with kind stream, nowplaying, stats, cover or other. */
function routeOf(server, pathname, query) {
  if (server === 'origin') {
    if (pathname.startsWith('/live/') && !pathname.includes('/', 6)) return { kind: 'stream', mount: pathname.slice(6) };
    if (pathname === '/stream.php') return { kind: 'stream', mount: query.get('mount') ?? '' };
    if (pathname === '/nowplaying.php') return { kind: 'nowplaying', station: stationBySid(query.get('sid')) };
    if (pathname === '/cover.php') return { kind: 'cover', station: stationBySid(query.get('sid')) };
    if (pathname === '/share-clip.php') return { kind: 'share-clip' };
    const share = sharePath(pathname);
    if (share) return { kind: 'share', ...share };
    if (pathname === '/downloads/latest.json') return { kind: 'manifest' };
    if (pathname.startsWith('/downloads/') && !pathname.includes('/', 11)) return { kind: 'download', name: pathname.slice(11) };
  } else {
    if (pathname === '/stats') return { kind: 'stats', station: stationBySid(query.get('sid')) };
    if (/^\/[^/]+$/.test(pathname)) return { kind: 'stream', mount: pathname.slice(1) };
  }
  return { kind: 'other' };
}

function icyBlock(title) {
  let text = Buffer.from(`StreamTitle='${title}';`, 'utf8');
  if (text.length > 255 * 16) text = text.subarray(0, 255 * 16);
  const blocks = Math.ceil(text.length / 16);
  const out = Buffer.alloc(1 + blocks * 16);
  out[0] = blocks;
  text.copy(out, 1);
  return out;
}
const ICY_UNCHANGED = Buffer.from([0]);

function sendFixed(res, status, headers, body, truncateAt) {
  if (status === 204 || status === 304) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  res.writeHead(status, { ...headers, 'Content-Length': body.length });
  if (truncateAt === undefined || truncateAt >= body.length || res.req.method === 'HEAD') {
    res.end(body);
    return;
  }
  // The declared length stays, so the client sees the answer break off rather than end early but whole.
  res.write(body.subarray(0, truncateAt), () => res.destroy());
}

function sendJson(res, status, value, truncateAt) {
  const headers = { ...CORS, 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': NO_STORE };
  sendFixed(res, status, headers, Buffer.from(JSON.stringify(value)), truncateAt);
}

function sendText(res, status, text, truncateAt) {
  const headers = { ...CORS, 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': NO_STORE };
  sendFixed(res, status, headers, Buffer.from(`${text}\n`), truncateAt);
}

/** A request body, refused past BODY_LIMIT bytes. */
function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let done = false;
    req.on('data', (chunk) => {
      if (done) return;
      size += chunk.length;
      if (size > BODY_LIMIT) {
        done = true;
        reject(Object.assign(new ControlError('request body too large'), { status: 413 }));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (done) return;
      done = true;
      resolve(Buffer.concat(chunks));
    });
    req.on('close', () => {
      if (done) return;
      done = true;
      reject(new ControlError('request body cut off'));
    });
  });
}

/**
 * Streams a mount's fixture in a loop until the client leaves: in real time (after a short burst) when
 * paced, else as fast as the socket drains; ICY metadata only when asked for; cut off after truncateAt bytes.
 */
function streamAudio(req, res, { station, audio, titleNow, paced, truncateAt }) {
  const icy = (req.headers['icy-metadata'] ?? '').trim() === '1';
  const headers = {
    ...CORS,
    'Content-Type': 'audio/mpeg',
    'Cache-Control': NO_STORE,
    'Accept-Ranges': 'none',
    Connection: 'close',
    'icy-name': station.name,
    'icy-genre': station.genre,
    'icy-br': String(Math.round((audio.byteRate * 8) / 1000)),
  };
  if (icy) headers['icy-metaint'] = String(ICY_METAINT);
  // A radio stream has no length and ends with the connection: no chunked framing, like a real server.
  res.removeHeader('Transfer-Encoding');
  res.writeHead(200, headers);
  if (req.method === 'HEAD') {
    res.end();
    return;
  }

  const { data, frames } = audio;
  let frame = 0;
  let sentSeconds = 0;
  let clock = performance.now();
  let untilMeta = ICY_METAINT;
  let lastTitle = null;
  let written = 0;
  let timer = null;
  let immediate = null;
  let ended = false;

  const stop = () => {
    ended = true;
    clearTimeout(timer);
    clearImmediate(immediate);
    res.off('drain', pump);
  };
  res.on('close', stop);

  // Whole frames from the loop, at least one, within the byte and duration budgets.
  function takeFrames(maxSeconds) {
    const parts = [];
    let bytes = 0;
    let seconds = 0;
    for (;;) {
      const f = frames[frame];
      if (parts.length > 0 && (bytes + f.length > CHUNK_BYTES || seconds + f.duration > maxSeconds)) break;
      parts.push(data.subarray(f.offset, f.offset + f.length));
      bytes += f.length;
      seconds += f.duration;
      frame = (frame + 1) % frames.length;
    }
    sentSeconds += seconds;
    return Buffer.concat(parts, bytes);
  }

  function interleave(chunk) {
    if (!icy) return chunk;
    const parts = [];
    let pos = 0;
    while (pos < chunk.length) {
      const n = Math.min(untilMeta, chunk.length - pos);
      parts.push(chunk.subarray(pos, pos + n));
      pos += n;
      untilMeta -= n;
      if (untilMeta === 0) {
        const title = titleNow();
        parts.push(title === lastTitle ? ICY_UNCHANGED : icyBlock(title));
        lastTitle = title;
        untilMeta = ICY_METAINT;
      }
    }
    return Buffer.concat(parts);
  }

  // Returns whether the socket wants more now.
  function send(chunk) {
    const body = interleave(chunk);
    if (truncateAt !== undefined && written + body.length >= truncateAt) {
      res.end(body.subarray(0, truncateAt - written));
      written = truncateAt;
      stop();
      return false;
    }
    written += body.length;
    return res.write(body);
  }

  function pump() {
    timer = null;
    immediate = null;
    if (ended) return;
    // A few chunks per turn, then yield, so one fast reader cannot starve the other connections.
    for (let i = 0; i < 8; i++) {
      let budget = Infinity;
      if (paced) {
        const now = performance.now();
        budget = (now - clock) / 1000 + BURST_SECONDS - sentSeconds;
        if (budget > 2 * BURST_SECONDS) {
          // A reader that stopped for a while gets one burst on return, not the whole backlog.
          clock = now - sentSeconds * 1000;
          budget = BURST_SECONDS;
        }
        const next = frames[frame].duration;
        if (budget < next) {
          timer = setTimeout(pump, (next - budget) * 1000 + PACE_SLACK_MS);
          return;
        }
      }
      if (!send(takeFrames(budget))) {
        if (!ended) res.once('drain', pump);
        return;
      }
    }
    immediate = setImmediate(pump);
  }
  pump();
}

function hostForUrl(host) {
  if (host === '0.0.0.0' || host === '::' || host === '') return '127.0.0.1';
  return host.includes(':') ? `[${host}]` : host;
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    const onError = (err) => reject(err);
    server.once('error', onError);
    server.listen(port, host, () => {
      server.off('error', onError);
      resolve(server.address().port);
    });
  });
}

function checkPort(name, v) {
  if (!Number.isInteger(v) || v < 0 || v > 65535) throw new TypeError(`${name} must be a port number (0 to 65535)`);
}

/**
 * Starts both servers. Options: host, originPort, streamPort (0 = chosen by the system), paced (real-time
 * streams), trackSeconds (how long each track lasts), update (a release to publish, as for POST /__demo/update);
 * onRequest(entry) is called for every logged request.
 */
export async function startDemoStation({
  host = '127.0.0.1',
  originPort = 0,
  streamPort = 0,
  paced = true,
  trackSeconds = 30,
  onRequest = null,
  update = null,
} = {}) {
  checkPort('originPort', originPort);
  checkPort('streamPort', streamPort);
  if (typeof trackSeconds !== 'number' || !(trackSeconds > 0) || !Number.isFinite(trackSeconds)) {
    throw new TypeError('trackSeconds must be a positive number');
  }
  const { audio, covers } = loadMedia();

  let log = [];
  let seq = 0;
  const faults = new Map();
  let nextFaultId = 1;
  let release = update ? { ...loadRelease(update), pubDate: new Date().toISOString() } : null;
  // Exists before the servers listen, so no request can find it missing; learns the origin once bound.
  const programme = new Programme(trackSeconds);
  const sockets = new Set();
  const clips = new ClipStore();

  function record(server, req, fault) {
    const headers = {};
    for (const [name, value] of Object.entries(req.headers)) headers[name] = Array.isArray(value) ? value.join(', ') : value;
    const entry = { seq: ++seq, server, method: req.method, path: req.url, headers, time: Date.now() };
    if (fault) entry.fault = fault.id;
    log.push(entry);
    if (log.length > LOG_LIMIT) log = log.slice(log.length - LOG_LIMIT / 2);
    if (onRequest) onRequest(entry);
    return entry;
  }

  // The first matching fault applies; one with a count is used up and removed after that many requests.
  function takeFault(server, req, route) {
    for (const fault of faults.values()) {
      if (fault.server !== undefined && fault.server !== server) continue;
      if (fault.path !== undefined && !req.url.startsWith(fault.path)) continue;
      if (fault.mount !== undefined && !(route.kind === 'stream' && route.mount === fault.mount)) continue;
      if (fault.header !== undefined && !Object.entries(fault.header).every(([n, v]) => req.headers[n] === v)) continue;
      if (fault.times !== undefined) {
        fault.times -= 1;
        if (fault.times === 0) faults.delete(fault.id);
      }
      return fault;
    }
    return null;
  }

  function addFault(input) {
    const fault = { id: nextFaultId++, ...normaliseFault(input) };
    faults.set(fault.id, fault);
    return fault.id;
  }

  function state() {
    const out = {};
    for (const s of STATIONS) {
      const t = programme.current(s.sid);
      out[s.sid] = { title: t.title, listeners: t.listeners, cover: t.cover ?? '', track: t.k, mount: s.mount, image: t.image };
    }
    return out;
  }

  function nextTrack(sid, track) {
    const targets = sid === undefined || sid === null ? STATIONS : STATIONS.filter((s) => s.sid === Number(sid));
    if (targets.length === 0) throw new ControlError(`unknown station ${sid}`);
    if (track !== undefined && track !== null) {
      const k = Number(track);
      if (!targets.every((s) => Number.isInteger(k) && k >= 1 && k <= s.tracks.length)) throw new ControlError(`no track ${track}`);
      for (const s of targets) programme.set(s.sid, k);
    } else {
      for (const s of targets) programme.advance(s.sid);
    }
  }

  function releaseManifest() {
    return {
      version: release.version,
      notes: release.notes,
      pub_date: release.pubDate,
      platforms: { [release.platform]: { url: `${programme.origin}/downloads/${release.name}`, signature: release.signature } },
    };
  }

  function publishRelease(input) {
    release = { ...loadRelease(input), pubDate: new Date().toISOString() };
    return { version: release.version, url: `${programme.origin}/downloads/${release.name}` };
  }

  function preflight(req, res, methods = 'GET, HEAD, OPTIONS') {
    res.writeHead(204, {
      ...CORS,
      'Access-Control-Allow-Methods': methods,
      'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || '*',
      'Access-Control-Max-Age': '600',
    });
    res.end();
  }

  // The form is logged with the request, so tests can see what a player sent.
  async function serveShareClip(req, res, entry, truncateAt) {
    if (req.method === 'OPTIONS') return preflight(req, res, 'POST, OPTIONS');
    const refuse = (status, error) => sendJson(res, status, { ok: false, error }, truncateAt);
    if (req.method !== 'POST') {
      res.setHeader('Allow', 'POST, OPTIONS');
      return refuse(405, 'method not allowed');
    }
    const type = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/x-www-form-urlencoded') return refuse(415, 'form-encoded body expected');
    let text;
    try {
      text = (await readBody(req)).toString('utf8');
    } catch (err) {
      return refuse(err.status ?? 400, err.message);
    }
    entry.body = text;
    try {
      const clip = parseShareForm(text);
      const id = clips.add(clip);
      return sendJson(res, 200, { ok: true, url: `${programme.origin}/share/${clip.mount}/${id}` }, truncateAt);
    } catch (err) {
      if (err instanceof ShareError) return refuse(400, err.message);
      throw err;
    }
  }

  function serveShare(req, res, route, query, truncateAt) {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.setHeader('Allow', 'GET, HEAD');
      return sendText(res, 405, 'method not allowed', truncateAt);
    }
    const station = stationByMount(route.mount);
    if (!station) return sendText(res, 404, `unknown mount ${route.mount}`, truncateAt);
    const clip = route.id === undefined ? plainClip(route.mount, query) : clips.get(route.mount, route.id);
    if (!clip) return sendText(res, 404, 'no such clip', truncateAt);
    if (!route.download) {
      const headers = {
        'Content-Type': 'text/html; charset=utf-8',
        'Cache-Control': NO_STORE,
        'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'",
      };
      return sendFixed(res, 200, headers, Buffer.from(sharePage(clip)), truncateAt);
    }
    if (!clip.download) return sendText(res, 403, 'download not allowed for this clip', truncateAt);
    const headers = {
      'Content-Type': 'audio/mpeg',
      'Content-Disposition': `attachment; filename="${station.mount}.mp3"`,
      'Cache-Control': NO_STORE,
    };
    return sendFixed(res, 200, headers, audio.get(station.mount).data, truncateAt);
  }

  function serveStation(server, req, res, route, query, truncateAt, entry) {
    if (route.kind === 'other') return sendText(res, 404, 'not found', truncateAt);
    if (route.kind === 'share-clip') {
      return serveShareClip(req, res, entry, truncateAt).catch((err) => {
        process.stderr.write(`[demo-station] share-clip: ${err.stack ?? err}\n`);
        if (!res.headersSent) sendText(res, 500, 'internal error');
      });
    }
    if (route.kind === 'share') return serveShare(req, res, route, query, truncateAt);
    if (req.method === 'OPTIONS') return preflight(req, res);
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.setHeader('Allow', 'GET, HEAD, OPTIONS');
      return sendText(res, 405, 'method not allowed', truncateAt);
    }
    if (route.kind === 'stream') {
      const station = stationByMount(route.mount);
      if (!station) return sendText(res, 404, `unknown mount ${route.mount}`, truncateAt);
      return streamAudio(req, res, {
        station,
        audio: audio.get(station.mount),
        titleNow: () => programme.current(station.sid).title,
        paced,
        truncateAt,
      });
    }
    if (route.kind === 'manifest') {
      if (!release) return sendText(res, 404, 'no update published', truncateAt);
      return sendJson(res, 200, releaseManifest(), truncateAt);
    }
    if (route.kind === 'download') {
      if (!release || route.name !== release.name) return sendText(res, 404, 'no such download', truncateAt);
      const headers = { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-cache' };
      return sendFixed(res, 200, headers, release.body, truncateAt);
    }
    if (!route.station) return sendText(res, 404, 'unknown station', truncateAt);
    const t = programme.current(route.station.sid);
    if (route.kind === 'nowplaying') {
      const body = { songtitle: t.title, currentlisteners: t.listeners, streamstatus: 1 };
      if (t.cover !== undefined) body.cover = t.cover;
      return sendJson(res, 200, body, truncateAt);
    }
    if (route.kind === 'stats') {
      return sendJson(res, 200, { songtitle: t.title, currentlisteners: t.listeners, streamstatus: 1 }, truncateAt);
    }
    // Covers by track number, or by title as the player derives the address when the data names none.
    const tracks = route.station.tracks;
    let k = 0;
    if (query.has('track')) {
      const n = Number(query.get('track'));
      k = /^[0-9]+$/.test(query.get('track')) && n >= 1 && n <= tracks.length ? n : 0;
    } else if (query.has('k')) {
      const wanted = query.get('k').trim().replace(/\s+/g, ' ');
      k = tracks.findIndex((tr) => tr.title === wanted) + 1;
    }
    const image = k > 0 ? covers.get(`${route.station.mount}-${k}`) : undefined;
    if (!image) return sendText(res, 404, 'no such cover', truncateAt);
    return sendFixed(res, 200, { ...CORS, 'Content-Type': image.type, 'Cache-Control': 'no-cache' }, image.body, truncateAt);
  }

  function handle(server, req, res) {
    const { pathname, query } = splitTarget(req.url);
    if (server === 'origin' && pathname.startsWith('/__demo/')) return control(req, res, pathname, query);
    const route = routeOf(server, pathname, query);
    const fault = takeFault(server, req, route);
    const entry = record(server, req, fault);
    if (!fault) return serveStation(server, req, res, route, query, undefined, entry);
    switch (fault.action) {
      case 'refuse':
        req.socket.destroy();
        return undefined;
      case 'status':
        return sendText(res, fault.status, `demo fault: status ${fault.status}`);
      case 'stall':
        return undefined; // held until the client leaves or the station closes
      case 'answer':
        return sendFixed(res, fault.status, { ...CORS, 'Content-Type': fault.type, 'Cache-Control': NO_STORE }, Buffer.from(fault.body));
      default:
        return serveStation(server, req, res, route, query, fault.bytes, entry);
    }
  }

  async function readJsonBody(req) {
    const text = (await readBody(req)).toString('utf8');
    try {
      return text.trim() === '' ? undefined : JSON.parse(text);
    } catch {
      throw new ControlError('body is not valid JSON');
    }
  }

  async function control(req, res, pathname, query) {
    const reply = (status, value) => {
      if (res.headersSent || res.destroyed) return;
      const headers = { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': NO_STORE };
      sendFixed(res, status, headers, Buffer.from(JSON.stringify(value)));
    };
    const route = `${req.method} ${pathname}`;
    try {
      switch (route) {
        case 'GET /__demo/log':
          return reply(200, log);
        case 'DELETE /__demo/log': {
          const cleared = log.length;
          log = [];
          return reply(200, { cleared });
        }
        case 'GET /__demo/faults':
          return reply(200, [...faults.values()]);
        case 'POST /__demo/faults':
          return reply(200, { id: addFault(await readJsonBody(req)) });
        case 'DELETE /__demo/faults': {
          const cleared = faults.size;
          faults.clear();
          return reply(200, { cleared });
        }
        case 'POST /__demo/next':
          nextTrack(query.has('sid') ? query.get('sid') : undefined, query.has('track') ? query.get('track') : undefined);
          return reply(200, state());
        case 'GET /__demo/state':
          return reply(200, state());
        case 'POST /__demo/update':
          return reply(200, publishRelease(await readJsonBody(req)));
        case 'GET /__demo/update':
          return reply(200, release ? releaseManifest() : null);
        case 'DELETE /__demo/update': {
          const cleared = release ? 1 : 0;
          release = null;
          return reply(200, { cleared });
        }
        default: {
          const one = /^\/__demo\/faults\/([0-9]+)$/.exec(pathname);
          if (one && req.method === 'DELETE') return reply(200, { cleared: faults.delete(Number(one[1])) ? 1 : 0 });
          return reply(404, { error: `no control ${route}` });
        }
      }
    } catch (err) {
      if (err instanceof ControlError) return reply(err.status ?? 400, { error: err.message });
      process.stderr.write(`[demo-station] control ${route}: ${err.stack ?? err}\n`);
      return reply(500, { error: String(err.message ?? err) });
    }
  }

  function makeServer(name) {
    const server = http.createServer((req, res) => handle(name, req, res));
    server.on('connection', (socket) => {
      socket.setNoDelay(true);
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
    });
    return server;
  }

  const originServer = makeServer('origin');
  const streamServer = makeServer('stream');
  const urlHost = hostForUrl(host);
  let originPortBound;
  let streamPortBound;
  try {
    originPortBound = await listen(originServer, originPort, host);
    programme.origin = `http://${urlHost}:${originPortBound}`;
    streamPortBound = await listen(streamServer, streamPort, host);
  } catch (err) {
    originServer.close();
    streamServer.close();
    throw err;
  }
  const origin = programme.origin;
  const stream = `http://${urlHost}:${streamPortBound}`;

  let closing = null;
  return {
    origin,
    stream,
    originPort: originPortBound,
    streamPort: streamPortBound,
    close() {
      closing ??= Promise.all(
        [originServer, streamServer].map(
          (server) =>
            new Promise((resolve) => {
              server.close(() => resolve());
              server.closeAllConnections();
            }),
        ),
      ).then(() => undefined);
      for (const socket of sockets) socket.destroy();
      return closing;
    },
    requestLog: () => log.slice(),
    clearLog() {
      log = [];
    },
    addFault,
    clearFaults() {
      faults.clear();
    },
    publishUpdate: publishRelease,
    withdrawUpdate() {
      release = null;
    },
    nextTrack: (sid) => nextTrack(sid),
    setTrack: (sid, k) => nextTrack(sid, k),
    state,
  };
}
