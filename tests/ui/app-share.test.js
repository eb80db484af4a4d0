import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, jsonResponse, plain } from './support/app-harness.js';

const MESA = 4; // brand colours #F26A1B on #141414
const CLIP = 'https://station.test/share/mesa/k3Xq9';
const textResponse = (body, status = 200) => ({
  ok: status >= 200 && status < 300,
  status,
  text: async () => body,
  json: async () => JSON.parse(body),
});

// The answer (or fetch behaviour) for share-clip.php; every other request fails as offline.
function shareFetch(answer) {
  return (url, init) => {
    if (!url.endsWith('/share-clip.php')) return Promise.reject(new TypeError('offline'));
    return typeof answer === 'function' ? answer(url, init) : answer;
  };
}

// A clipboard that records what it was given, or refuses; the document's copy command, which
// copies the text area when `execCopies` is true; a share sheet when `share` (window, data) is given.
function withClipboard({ writeText = 'accept', execCopies = true, share } = {}) {
  const copied = [];
  const execCalls = [];
  return {
    copied,
    execCalls,
    beforeBoot(window) {
      if (writeText !== 'missing') {
        Object.defineProperty(window.navigator, 'clipboard', {
          configurable: true,
          value: {
            writeText(text) {
              if (writeText === 'refuse') {
                return window.Promise.reject(new window.DOMException('not allowed', 'NotAllowedError'));
              }
              copied.push(text);
              return window.Promise.resolve();
            },
          },
        });
      }
      if (share) Object.defineProperty(window.navigator, 'share', { configurable: true, value: (data) => share(window, data) });
      window.document.execCommand = (cmd) => {
        const area = window.document.querySelector('textarea');
        execCalls.push({
          cmd,
          value: area && area.value,
          readOnly: area && area.readOnly,
          left: area && area.style.left,
          selected: area && area.selectionStart === 0 && area.selectionEnd === area.value.length,
        });
        if (execCopies && area) copied.push(area.value);
        return execCopies;
      };
    },
  };
}

async function openMesa({ prefs = {}, fetch, clipboard = withClipboard(), track = 'Kora Vale – Slow Lanterns' } = {}) {
  const app = await loadApp({
    prefs: { randomColors: false, resumeStation: false, ...prefs },
    fetch,
    beforeBoot: clipboard.beforeBoot,
    languages: ['ru-RU'],
  });
  app.click(app.document.querySelector(`.band[data-sid="${MESA}"]`));
  await app.settle();
  if (track !== null) app.byId('pTrack').textContent = track;
  app.fetchCalls.length = 0;
  return { app, clipboard };
}

const shareCalls = (app) => app.fetchCalls.filter((c) => c.url.endsWith('/share-clip.php'));
const toast = (app) => ({ text: app.byId('toast').textContent, on: app.byId('toast').classList.contains('is-on') });

describe('the displayed track, split into artist and title', () => {
  const LONG = 'Ж'.repeat(5000);
  const cases = [
    ['an en dash between blanks', 'Kora Vale – Slow Lanterns', 'Kora Vale', 'Slow Lanterns'],
    ['an em dash between blanks', 'Kora Vale — Slow Lanterns', 'Kora Vale', 'Slow Lanterns'],
    ['three parts joined by hyphens', 'Mid Atlas - Concrete Honey - Dub', 'Mid Atlas', 'Concrete Honey — Dub'],
    ['a hyphen without blanks does not split', 'Jay-Z', '', 'Jay-Z'],
    ['a dash touching one word does not split', 'Night -Drive', '', 'Night -Drive'],
    ['runs of white space', '  Kora \n Vale\t-   Slow  Lanterns ', 'Kora Vale', 'Slow Lanterns'],
    ['quotes of both kinds', `"O'Neil" - Say "Hi"`, `"O'Neil"`, 'Say "Hi"'],
    ['emoji', '🎧 DJ Ω — Night 🌙 Ride', '🎧 DJ Ω', 'Night 🌙 Ride'],
    ['right-to-left text', 'فيروز - نسم علينا الهوى', 'فيروز', 'نسم علينا الهوى'],
    ['a 5 kB title', `Kora Vale - ${LONG}`, 'Kora Vale', LONG],
    ['no artist', 'Slow Lanterns', '', 'Slow Lanterns'],
    ['just opened', '…', '', ''],
    ['the markup\u2019s no-break space', '\u00a0', '', ''],
    ['empty', '', '', ''],
  ];
  test('table', async () => {
    const app = await loadApp({ modules: ['share'] });
    const track = app.byId('pTrack');
    for (const [what, line, artist, title] of cases) {
      track.textContent = line;
      assert.deepEqual(plain(app.modules.share.splitDisplayedTrack()), { artist, title }, what);
    }
  });
});

describe('sharing the track on show', () => {
  test('posts the form fields in order to the station, copies its link and confirms', async () => {
    const { app, clipboard } = await openMesa({ fetch: shareFetch(jsonResponse({ ok: true, url: CLIP })) });
    let bubbled = 0;
    app.document.querySelector('.player__head').addEventListener('click', () => bubbled++);
    app.click('pShare');
    await app.settle();

    const [call] = shareCalls(app);
    assert.equal(call.url, 'https://station.test/share-clip.php');
    assert.equal(call.init.method, 'POST');
    assert.equal(call.init.headers['Content-Type'], 'application/x-www-form-urlencoded');
    assert.deepEqual(Array.from(new URLSearchParams(call.init.body)), [
      ['mount', 'mesa'], ['bg', 'f26a1b'], ['fg', '141414'], ['nodl', '1'],
      ['artist', 'Kora Vale'], ['title', 'Slow Lanterns'],
    ]);
    assert.deepEqual(clipboard.copied, [CLIP]);
    assert.deepEqual(toast(app), { text: 'Ссылка на трек скопирована', on: true });
    assert.equal(bubbled, 0, 'the click went past the button');
    const btn = app.byId('pShare');
    assert.ok(btn.classList.contains('is-flash'));
    await app.clock.advance(699);
    assert.ok(btn.classList.contains('is-flash'));
    await app.clock.advance(1);
    assert.ok(!btn.classList.contains('is-flash'));
    assert.deepEqual(app.errors(), []);
  });

  test('a line just opened sends neither artist nor title; the lock decides nodl, a stored null keeps it closed', async () => {
    for (const [stored, nodl] of [[false, '0'], [true, '1'], [null, '1']]) {
      const { app } = await openMesa({
        prefs: { shareNoDownload: stored },
        fetch: shareFetch(jsonResponse({ ok: true, url: CLIP })),
        track: '…',
      });
      app.click('pShare');
      await app.settle();
      const fields = Array.from(new URLSearchParams(shareCalls(app)[0].init.body));
      assert.deepEqual(fields, [['mount', 'mesa'], ['bg', 'f26a1b'], ['fg', '141414'], ['nodl', nodl]], `stored ${stored}`);
    }
  });

  // The station misbehaving never shows: the plain link is copied instead.
  const FALLBACK = 'https://station.test/share/mesa?bg=f26a1b&fg=141414&artist=Kora+Vale&title=Slow+Lanterns';
  const bad = [
    ['an HTML page', () => textResponse('<!doctype html><title>502</title>')],
    ['a server error', () => textResponse('Internal Server Error', 500)],
    ['a server error that claims success', () => jsonResponse({ ok: true, url: CLIP }, 500)],
    ['broken JSON', () => textResponse('{"ok":true,"url":"https://st')],
    ['a javascript: address', () => jsonResponse({ ok: true, url: 'javascript:alert(document.cookie)' })],
    ['a data: address', () => jsonResponse({ ok: true, url: 'data:text/html,<script>1</script>' })],
    ['no address', () => jsonResponse({ ok: true })],
    ['a refusal', () => jsonResponse({ ok: false, error: 'unknown mount' }, 400)],
    ['ok given as text', () => jsonResponse({ ok: 'true', url: CLIP })],
    ['JSON that is not an object', () => jsonResponse([CLIP])],
    ['a failed connection', () => Promise.reject(new TypeError('Failed to fetch'))],
  ];
  for (const [what, answer] of bad) {
    test(`the station answering ${what}: the plain link is copied`, async () => {
      const { app, clipboard } = await openMesa({ fetch: shareFetch(answer) });
      app.click('pShare');
      await app.settle();
      assert.deepEqual(clipboard.copied, [FALLBACK]);
      assert.deepEqual(toast(app), { text: 'Ссылка на трек скопирована', on: true });
      assert.deepEqual(app.errors(), []);
    });
  }

  test('a station that never answers is given up after the time limit, and the plain link is copied', async () => {
    let aborted = false;
    const stall = (url, init) =>
      new Promise((_, reject) => {
        init.signal.addEventListener('abort', () => {
          aborted = true;
          reject(new DOMException('aborted', 'AbortError'));
        });
      });
    const { app, clipboard } = await openMesa({ fetch: shareFetch(stall), track: 'Slow Lanterns' });
    app.click('pShare');
    await app.clock.advance(4999);
    assert.deepEqual(clipboard.copied, []);
    await app.clock.advance(1);
    assert.ok(aborted);
    assert.deepEqual(clipboard.copied, ['https://station.test/share/mesa?bg=f26a1b&fg=141414&title=Slow+Lanterns']);
    assert.equal(toast(app).text, 'Ссылка на трек скопирована');
  });

  test('the plain link of a line just opened carries the colours only', async () => {
    const { app, clipboard } = await openMesa({ fetch: shareFetch(textResponse('', 503)), track: '…' });
    app.click('pShare');
    await app.settle();
    assert.deepEqual(clipboard.copied, ['https://station.test/share/mesa?bg=f26a1b&fg=141414']);
  });

  test('a refused clipboard falls back to the copy command on a hidden read-only text area', async () => {
    for (const writeText of ['refuse', 'missing']) {
      const clipboard = withClipboard({ writeText });
      const { app } = await openMesa({ fetch: shareFetch(jsonResponse({ ok: true, url: CLIP })), clipboard });
      app.click('pShare');
      await app.settle();
      assert.deepEqual(plain(clipboard.execCalls), [{ cmd: 'copy', value: CLIP, readOnly: true, left: '-9999px', selected: true }], writeText);
      assert.deepEqual(clipboard.copied, [CLIP]);
      assert.equal(app.document.querySelector('textarea'), null, 'the text area stays behind');
      assert.equal(toast(app).text, 'Ссылка на трек скопирована');
    }
  });

  test('with neither way of copying the user is told the link could not be copied', async () => {
    const clipboard = withClipboard({ writeText: 'refuse', execCopies: false });
    const { app } = await openMesa({ fetch: shareFetch(jsonResponse({ ok: true, url: CLIP })), clipboard });
    app.click('pShare');
    await app.settle();
    assert.deepEqual(toast(app), { text: 'Не удалось скопировать ссылку', on: true });
    assert.ok(!app.byId('pShare').classList.contains('is-flash'));
    assert.deepEqual(app.errors(), []);
  });

  test('the share sheet gets the link with the station in its title and the track, or the genre, as text', async () => {
    for (const [track, text] of [['Kora Vale – Slow Lanterns', 'Slow Lanterns'], ['…', 'HOUSE / BREAKS']]) {
      const shared = [];
      const clipboard = withClipboard({ share: (w, data) => { shared.push({ ...data }); return w.Promise.resolve(); } });
      const { app } = await openMesa({ fetch: shareFetch(jsonResponse({ ok: true, url: CLIP })), clipboard, track });
      app.click('pShare');
      await app.settle();
      assert.deepEqual(shared, [{ title: 'ORVANE · MESA', text, url: CLIP }]);
      assert.deepEqual(clipboard.copied, []);
      assert.equal(toast(app).text, 'Ссылка на трек скопирована');
    }
  });

  test('a dismissed share sheet is silent; a failed one copies the link instead', async () => {
    for (const [name, copied, text] of [['AbortError', [], ''], ['NotAllowedError', [CLIP], 'Ссылка на трек скопирована']]) {
      const clipboard = withClipboard({ share: (w) => w.Promise.reject(new w.DOMException('no', name)) });
      const { app } = await openMesa({ fetch: shareFetch(jsonResponse({ ok: true, url: CLIP })), clipboard });
      app.click('pShare');
      await app.settle();
      assert.deepEqual(clipboard.copied, copied, name);
      assert.equal(toast(app).text, text, name);
    }
  });

  test('with no station open the share tool does nothing', async () => {
    const clipboard = withClipboard();
    const app = await loadApp({ prefs: { resumeStation: false }, beforeBoot: clipboard.beforeBoot, fetch: shareFetch(jsonResponse({ ok: true, url: CLIP })) });
    app.click('pShare');
    await app.settle();
    assert.equal(shareCalls(app).length, 0);
    assert.deepEqual(clipboard.copied, []);
  });
});

describe('the download lock', () => {
  const lockState = (app) => {
    const b = app.byId('pShareNodl');
    return { closed: b.classList.contains('is-on'), pressed: b.getAttribute('aria-pressed'), snap: b.classList.contains('lock-snap') };
  };

  test('each click flips it, saves at once and says which way it now stands', async () => {
    const app = await loadApp({ prefs: { resumeStation: false }, languages: ['en-GB'] });
    await app.clock.advance(16);
    assert.deepEqual(lockState(app), { closed: true, pressed: 'true', snap: false });
    let bubbled = 0;
    app.document.querySelector('.player__head').addEventListener('click', () => bubbled++);

    app.click('pShareNodl');
    assert.deepEqual(lockState(app), { closed: false, pressed: 'false', snap: false });
    assert.equal(app.storedPrefs().shareNoDownload, false);
    assert.deepEqual(toast(app), { text: 'Lock open — download allowed', on: true });

    app.click('pShareNodl');
    assert.deepEqual(lockState(app), { closed: true, pressed: 'true', snap: false });
    assert.equal(app.storedPrefs().shareNoDownload, true);
    assert.equal(toast(app).text, 'Lock closed — download blocked');
    assert.equal(bubbled, 0);
  });

  test('at load the padlock takes the stored state without swinging', async () => {
    const app = await loadApp({ prefs: { shareNoDownload: false } });
    assert.deepEqual(lockState(app), { closed: false, pressed: 'false', snap: true });
    await app.clock.advance(16);
    assert.deepEqual(lockState(app), { closed: false, pressed: 'false', snap: false });
  });
});
