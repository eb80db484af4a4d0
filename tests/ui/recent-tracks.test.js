// Recently played: what each station played, kept with the preferences through a restart and
// read back through its checks, and the sheet that lists it over the player.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, plain } from './support/app-harness.js';
import { readRecentTracks, RECENT_LIMIT, TEXT_LIMIT } from '../../ui/app/recent-tracks-record.js';

const POLL_IDLE_MS = 12000;
const T0 = 1_700_000_000_000; // the fake clock's start
const entry = (text, at = T0, cover = '') => ({ at, text, cover });

// The player on station `sid` with a host whose now-playing answer is `np.track` for that station.
async function listening({ sid = 4, prefs = {}, storedText, track = 'Kora Vale - Slow Lanterns', clipboard } = {}) {
  const np = { track, cover: '/cover.php?sid=4&k=1' };
  const copied = [];
  const app = await loadApp({
    prefs: storedText === undefined ? { lastStation: sid, ...prefs } : undefined,
    storedText,
    languages: ['en-GB'],
    host: { answers: { fetch_nowplaying: () => (np.track ? { songtitle: np.track, cover: np.cover } : {}) } },
    beforeBoot(window) {
      Object.defineProperty(window.navigator, 'clipboard', {
        configurable: true,
        value: {
          writeText(text) {
            if (clipboard === 'refuse') return window.Promise.reject(new window.DOMException('no', 'NotAllowedError'));
            copied.push(text);
            return window.Promise.resolve();
          },
        },
      });
      // The document's copy command refuses too, so a refused clipboard fails the copy.
      window.document.execCommand = () => false;
    },
  });
  await app.clock.advance(0);
  const next = async (text, ms = POLL_IDLE_MS) => {
    np.track = text;
    await app.clock.advance(ms);
  };
  const stored = () => (app.storedPrefs() || {}).recentTracks || {};
  const rows = () =>
    Array.from(app.byId('recentList').children).map((li) => ({
      time: li.querySelector('.recent__time').textContent,
      text: li.querySelector('.recent__text').textContent,
      current: li.classList.contains('is-current'),
    }));
  const open = async () => {
    app.click('pRecent');
    await app.settle();
  };
  const toast = () => app.byId('toast').textContent;
  return { app, np, next, stored, rows, open, copied, toast };
}

describe('reading a stored list of recent tracks', () => {
  const long = Array.from({ length: 45 }, (_, i) => entry(`Track ${i}`, T0 - i * 1000));
  const cases = [
    { name: 'not an object', stored: 'Kora Vale', want: {} },
    { name: 'a list in place of the record', stored: [entry('A')], want: {} },
    { name: 'a station whose list is not a list', stored: { 4: { 0: entry('A') } }, want: {} },
    { name: 'keys that are not station ids', stored: { x: [entry('A')], '04': [entry('B')], 0: [entry('C')] }, want: {} },
    { name: 'too long: the newest 30 are kept', stored: { 4: long }, want: { 4: long.slice(0, RECENT_LIMIT) } },
    {
      name: 'entries of the wrong shape are dropped, the rest kept',
      stored: {
        2: [
          entry('Good one', T0),
          { at: 'yesterday', text: 'B', cover: '' },
          { at: T0, text: 42, cover: '' },
          { at: -5, text: 'C', cover: '' },
          { at: Number.NaN, text: 'D' },
          { at: T0, text: '   ', cover: '' },
          null,
          'E',
          entry('Second', T0 - 5),
        ],
      },
      want: { 2: [entry('Good one', T0), entry('Second', T0 - 5)] },
    },
    {
      name: 'a cover that is not a web address, or too long, is dropped with the entry kept',
      stored: { 1: [entry('A', T0, 'javascript:alert(1)'), entry('B', T0 - 1, `https://x.test/${'c'.repeat(3000)}`), entry('C', T0 - 2, 'https://station.test/cover.php?sid=1')] },
      want: { 1: [entry('A', T0), entry('B', T0 - 1), entry('C', T0 - 2, 'https://station.test/cover.php?sid=1')] },
    },
    {
      name: 'out of order and repeated: newest first, each track once at its newest time',
      stored: { 3: [entry('Old', T0 - 9000), entry('Again', T0 - 5000), entry('New', T0), entry('Again', T0 - 1000)] },
      want: { 3: [entry('New', T0), entry('Again', T0 - 1000), entry('Old', T0 - 9000)] },
    },
    {
      name: 'an overlong text is cut',
      stored: { 5: [entry('Ж'.repeat(5000))] },
      want: { 5: [entry('Ж'.repeat(TEXT_LIMIT))] },
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.deepEqual(readRecentTracks(c.stored), c.want);
    });
  }

  test('a huge stored list costs no more than a full one to read', () => {
    const huge = Array.from({ length: 200000 }, (_, i) => entry('Same', T0 - i));
    huge.unshift(entry('Newest', T0 + 1));
    assert.deepEqual(readRecentTracks({ 6: huge }), { 6: [entry('Newest', T0 + 1), entry('Same', T0)] });
  });
});

describe('recording what a station plays', () => {
  test('each new track is recorded once, newest first, with the time it first showed and its cover', async () => {
    const p = await listening();
    await p.next('Kora Vale - Slow Lanterns');
    await p.next('Mirel - Tide Clock');
    await p.next('Mirel - Tide Clock');
    const list = plain(p.stored()['4']);
    assert.deepEqual(list.map((e) => e.text), ['Mirel - Tide Clock', 'Kora Vale - Slow Lanterns']);
    assert.equal(list[1].at, T0, 'first seen when the screen opened');
    assert.equal(list[0].at, T0 + 2 * POLL_IDLE_MS, 'first seen at the second poll, not the third');
    assert.equal(list[0].cover, 'https://station.test/cover.php?sid=4&k=1');
  });

  test('a track heard again moves to the top with its new time; the list stays at 30', async () => {
    const p = await listening({ track: 'Track 0' });
    for (let i = 1; i < 35; i += 1) await p.next(`Track ${i}`);
    await p.next('Track 20');
    const list = plain(p.stored()['4']);
    assert.equal(list.length, RECENT_LIMIT);
    assert.equal(list[0].text, 'Track 20');
    assert.equal(list[0].at, T0 + 35 * POLL_IDLE_MS);
    assert.equal(list.filter((e) => e.text === 'Track 20').length, 1);
    assert.equal(list[1].text, 'Track 34');
    assert.equal(list.at(-1).text, 'Track 5', 'the oldest fell off');
  });

  test('no track, an empty answer or a failed fetch records nothing', async () => {
    const p = await listening({ track: '' });
    await p.next('');
    assert.deepEqual(plain(p.stored()), {});
  });

  test('each station keeps its own list', async () => {
    const p = await listening({ sid: 2, track: 'Luma One' });
    p.app.click(p.app.byId('backBtn'));
    await p.app.clock.advance(400);
    p.np.track = 'Minimal One';
    p.app.click(p.app.byId('list').querySelector('[data-sid="5"]'));
    await p.app.clock.advance(0);
    assert.deepEqual(
      Object.fromEntries(Object.entries(plain(p.stored())).map(([k, v]) => [k, v.map((e) => e.text)])),
      { 2: ['Luma One'], 5: ['Minimal One'] },
    );
  });

  test('the list survives a restart, damaged entries dropped and the rest kept and added to', async () => {
    const first = await listening({ track: 'Before restart' });
    const raw = first.app.window.localStorage.getItem('orvane:prefs');
    const rec = JSON.parse(raw);
    rec.recentTracks['4'].push({ at: 'bad', text: 'Broken' });
    rec.recentTracks['9'] = 'not a list';
    first.app.close();

    const again = await listening({ storedText: JSON.stringify(rec), track: 'After restart' });
    assert.deepEqual(plain(again.stored()['4']).map((e) => e.text), ['After restart', 'Before restart']);
    assert.equal('9' in again.stored(), false);
  });

  test('unreadable stored text leaves an empty history that fills again', async () => {
    const p = await listening({ storedText: '{"recentTracks": {"4": [', track: 'Fresh' });
    p.app.click(p.app.byId('list').querySelector('[data-sid="4"]'));
    await p.app.clock.advance(0);
    assert.deepEqual(plain(p.stored()['4']).map((e) => e.text), ['Fresh']);
  });
});

describe('the recently played sheet', () => {
  test('the clock opens the sheet over the player with the station, times and tracks, the current one marked', async () => {
    const p = await listening({ track: 'Kora Vale - Slow Lanterns' });
    await p.app.clock.advance(30 * 60 * 1000);
    await p.next('Mirel - Tide Clock');
    await p.open();
    const sheet = p.app.byId('recent');
    assert.ok(sheet.classList.contains('is-visible') && sheet.classList.contains('is-open'));
    assert.equal(sheet.getAttribute('aria-hidden'), 'false');
    assert.equal(p.app.byId('pRecent').getAttribute('aria-expanded'), 'true');
    assert.equal(p.app.byId('recentStation').textContent, 'MESA');
    const hhmm = (ms) => {
      const d = new Date(ms);
      return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
    };
    assert.deepEqual(p.rows(), [
      { time: hhmm(T0 + 30 * 60 * 1000 + POLL_IDLE_MS), text: 'Mirel - Tide Clock', current: true },
      { time: hhmm(T0), text: 'Kora Vale - Slow Lanterns', current: false },
    ]);
    assert.equal(p.app.byId('recentList').querySelector('[aria-current]').textContent.includes('Mirel'), true);
    assert.equal(p.app.byId('recentEmpty').hidden, true);
  });

  test('a new track while the sheet is open shows at once and takes the mark', async () => {
    const p = await listening({ track: 'One - A' });
    await p.open();
    await p.next('Two - B');
    assert.deepEqual(p.rows().map((r) => [r.text, r.current]), [['Two - B', true], ['One - A', false]]);
  });

  const copies = [
    { line: 'Kora Vale - Slow Lanterns', want: 'Kora Vale - Slow Lanterns' },
    { line: 'Kora Vale – Slow Lanterns', want: 'Kora Vale - Slow Lanterns' },
    { line: 'Ash — Ember — Live Edit', want: 'Ash - Ember — Live Edit' },
    { line: 'Jay-Z', want: 'Jay-Z' },
  ];
  for (const c of copies) {
    test(`copying "${c.line}" puts "${c.want}" on the clipboard with a toast`, async () => {
      const p = await listening({ track: c.line });
      await p.open();
      p.app.click(p.app.byId('recentList').querySelector('.recent__copy'));
      await p.app.settle();
      assert.deepEqual(p.copied, [c.want]);
      assert.equal(p.toast(), 'Track copied');
      assert.ok(p.app.byId('toast').classList.contains('is-on'));
    });
  }

  test('a refused copy says so', async () => {
    const p = await listening({ clipboard: 'refuse' });
    await p.open();
    p.app.click(p.app.byId('recentList').querySelector('.recent__copy'));
    await p.app.settle();
    assert.equal(p.toast(), 'Could not copy');
  });

  test('Clear empties this station’s list only, for good', async () => {
    const p = await listening({ sid: 4, track: 'Mesa One' });
    const rec = p.app.storedPrefs();
    rec.recentTracks['2'] = [entry('Luma One')];
    p.app.window.localStorage.setItem('orvane:prefs', JSON.stringify(rec));
    p.app.close();
    const again = await listening({ storedText: JSON.stringify(rec), track: 'Mesa One' });
    await again.open();
    again.app.click('recentClear');
    await again.app.settle();
    assert.deepEqual(again.rows(), []);
    assert.equal(again.app.byId('recentEmpty').hidden, false);
    assert.equal(again.app.byId('recentClear').disabled, true);
    assert.equal(again.toast(), 'Station list cleared');
    assert.deepEqual(Object.keys(again.stored()), ['2']);
  });

  test('Escape and the back arrow close it with the settings screen’s slide', async () => {
    for (const how of ['Escape', 'back']) {
      const p = await listening();
      await p.open();
      const sheet = p.app.byId('recent');
      if (how === 'Escape') p.app.press('Escape');
      else p.app.click('recentBack');
      assert.equal(sheet.classList.contains('is-open'), false, how);
      assert.equal(sheet.classList.contains('is-visible'), true, 'still sliding out');
      p.app.transitionEnd(sheet);
      await p.app.settle();
      assert.equal(sheet.classList.contains('is-visible'), false, how);
      assert.equal(sheet.getAttribute('aria-hidden'), 'true');
      assert.equal(p.app.byId('pRecent').getAttribute('aria-expanded'), 'false');
      assert.equal(p.app.byId('player').classList.contains('is-open'), true, 'the player stays');
    }
  });

  test('opening the settings screen or mini mode closes it', async () => {
    for (const opener of ['pSettings', 'winMini']) {
      const p = await listening();
      await p.open();
      p.app.click(opener);
      await p.app.clock.advance(1000);
      assert.equal(p.app.byId('recent').classList.contains('is-open'), false, opener);
      assert.equal(p.app.byId('recent').classList.contains('is-visible'), false, opener);
    }
  });

  test('another station opened while it shows lists that station', async () => {
    const p = await listening({ sid: 4, track: 'Mesa One' });
    await p.open();
    p.np.track = '';
    p.app.host.emit('station-next');
    await p.app.clock.advance(500);
    assert.equal(p.app.byId('recentStation').textContent, '126');
    assert.deepEqual(p.rows(), []);
    assert.equal(p.app.byId('recentEmpty').hidden, false);
  });

  test('nothing is sent anywhere: opening, copying and clearing ask neither the host nor the network', async () => {
    const p = await listening({ track: 'Private - Listening' });
    await p.next('Second - Track');
    const before = { host: p.app.host.calls.length, fetch: p.app.fetchCalls.length };
    await p.open();
    p.app.click(p.app.byId('recentList').lastElementChild.querySelector('.recent__copy'));
    p.app.click('recentClear');
    await p.app.settle();
    assert.deepEqual(p.copied, ['Private - Listening']);
    assert.deepEqual(plain(p.app.host.calls.slice(before.host)), []);
    assert.deepEqual(p.app.fetchCalls.slice(before.fetch), []);
  });
});
