// Track sharing on the demo station: the form a player posts to /share-clip.php, the clips it makes,
// and the page a share link opens.
import { randomBytes } from 'node:crypto';
import { STATIONS } from './catalogue.js';

const FIELDS = ['mount', 'bg', 'fg', 'nodl', 'artist', 'title'];
const REQUIRED = ['mount', 'bg', 'fg', 'nodl'];
export const TEXT_LIMIT = 8192;
// Oldest clips go first once there are this many, so a chatty client cannot grow the station for ever.
export const CLIP_LIMIT = 1000;
const COLOUR = /^[0-9a-f]{6}$/;
const PLAIN_BG = '0a0a0a';
const PLAIN_FG = 'ffffff';

export class ShareError extends Error {}

/** Checks a share form (the urlencoded body as text); returns the clip it describes or throws ShareError. */
export function parseShareForm(text) {
  const values = new Map();
  for (const [key, value] of new URLSearchParams(text)) {
    if (!FIELDS.includes(key)) throw new ShareError(`unknown field "${key}"`);
    if (values.has(key)) throw new ShareError(`field "${key}" given twice`);
    values.set(key, value);
  }
  for (const key of REQUIRED) {
    if (!values.has(key)) throw new ShareError(`missing field "${key}"`);
  }
  const mount = values.get('mount');
  if (!STATIONS.some((s) => s.mount === mount)) throw new ShareError(`unknown mount "${mount}"`);
  for (const key of ['bg', 'fg']) {
    if (!COLOUR.test(values.get(key))) throw new ShareError(`${key} must be six lower-case hexadecimal digits`);
  }
  const nodl = values.get('nodl');
  if (nodl !== '0' && nodl !== '1') throw new ShareError('nodl must be "0" or "1"');
  for (const key of ['artist', 'title']) {
    if (!values.has(key)) continue;
    const v = values.get(key);
    if (v.trim() === '') throw new ShareError(`${key} is empty; leave it out instead`);
    if (v.length > TEXT_LIMIT) throw new ShareError(`${key} is longer than ${TEXT_LIMIT} characters`);
  }
  return {
    mount,
    bg: values.get('bg'),
    fg: values.get('fg'),
    download: nodl === '0',
    artist: values.get('artist') ?? '',
    title: values.get('title') ?? '',
  };
}

export class ClipStore {
  #clips = new Map();

  add(clip) {
    let id;
    do id = randomBytes(6).toString('base64url');
    while (this.#clips.has(id));
    this.#clips.set(id, { ...clip, id });
    if (this.#clips.size > CLIP_LIMIT) this.#clips.delete(this.#clips.keys().next().value);
    return id;
  }

  get(mount, id) {
    const clip = this.#clips.get(id);
    return clip && clip.mount === mount ? clip : undefined;
  }

  get size() {
    return this.#clips.size;
  }
}

/**
 * The share address parts: { mount, id?, download } for /share/<mount>, /share/<mount>/<id> and
 * /share/<mount>/<id>/download; null for anything else.
 */
export function sharePath(pathname) {
  const m = /^\/share\/([^/]+)(?:\/([A-Za-z0-9_-]+)(\/download)?)?$/.exec(pathname);
  if (!m) return null;
  return { mount: m[1], id: m[2], download: m[3] !== undefined };
}

/** A page made from the query of a plain share link: it has no clip, so it never offers the download. */
export function plainClip(mount, query) {
  const colour = (key, fallback) => {
    const v = (query.get(key) ?? '').toLowerCase();
    return COLOUR.test(v) ? v : fallback;
  };
  const text = (key) => (query.get(key) ?? '').slice(0, TEXT_LIMIT);
  return { mount, bg: colour('bg', PLAIN_BG), fg: colour('fg', PLAIN_FG), download: false, artist: text('artist'), title: text('title') };
}

const escapeHtml = (s) =>
  String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

/** The share page. Every text from the clip is escaped; the colours were checked to be hexadecimal. */
export function sharePage(clip) {
  const station = STATIONS.find((s) => s.mount === clip.mount);
  const heading = [clip.artist, clip.title].filter(Boolean).join(' — ') || station.genre;
  const download = clip.download && clip.id
    ? `<a class="download" href="/share/${clip.mount}/${clip.id}/download" download>Download</a>`
    : '<p class="download">Download not offered</p>';
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${escapeHtml(heading)} · ${escapeHtml(station.name)}</title>
<style>body{margin:0;padding:48px;font-family:sans-serif;background:#${clip.bg};color:#${clip.fg}}</style>
</head>
<body data-mount="${escapeHtml(clip.mount)}" data-download="${clip.download && clip.id ? 'allowed' : 'blocked'}">
<p class="station">${escapeHtml(station.name)} · ${escapeHtml(station.genre)}</p>
<h1><span class="artist">${escapeHtml(clip.artist)}</span> <span class="title">${escapeHtml(clip.title)}</span></h1>
${download}
</body>
</html>
`;
}
