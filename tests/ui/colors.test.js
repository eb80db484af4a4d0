import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, rejectWith } from './support/app-harness.js';
import { loadClassicScript } from './support/classic-script.js';

// The engine on its own, to know which pairs a seed must give.
const C = loadClassicScript('color.js');

const BRAND = [
  { bg: '#C6F000', fg: '#E6007E' },
  { bg: '#0E1B3A', fg: '#F3ECD9' },
  { bg: '#0A0A0A', fg: '#FFFFFF' },
  { bg: '#F26A1B', fg: '#141414' },
  { bg: '#B98CE8', fg: '#3A1D5B' },
  { bg: '#E11B22', fg: '#F3ECD9' },
];
const SEED = 424242;
const OWN = { bg: '#123456', fg: '#FEDCBA' };

const pairOf = (el, bg, fg) => ({
  bg: el.style.getPropertyValue(bg),
  fg: el.style.getPropertyValue(fg),
});
const bands = (app) =>
  Array.from(app.document.querySelectorAll('#list > .band')).map((b) =>
    pairOf(b, '--band-bg', '--band-fg'),
  );
const bars = (app) =>
  Array.from(app.byId('setPalette').children).map((b) => pairOf(b, '--bar-bg', '--bar-fg'));
const screen = (app) => pairOf(app.document.documentElement, '--bg', '--fg');
const nativeBackgrounds = (app) => app.host.windowCalls('setBackgroundColor').map((c) => c.args[0]);
const lastNative = (app) => nativeBackgrounds(app).at(-1);
const bar = (app, sid) => app.document.querySelector(`#setPalette [data-sid="${sid}"]`);
const langButton = (app, lang) => app.document.querySelector(`#setLang [data-lang="${lang}"]`);
const isPair = (p) => /^#[0-9A-F]{6}$/.test(p.bg) && /^#[0-9A-F]{6}$/.test(p.fg);

// Pairs of `palette` with the listed stations (by position) replaced.
const withOverrides = (palette, repl) => palette.map((p, i) => (repl[i] ? repl[i] : p));

describe('the palette seed', () => {
  test('the first start draws a seed, stores it once soon, and a reload paints the same palette', async () => {
    const first = await loadApp();
    assert.equal(first.storedPrefs(), null, 'the seed is stored by the coalesced write');
    await first.clock.advance(300);
    const seed = first.storedPrefs().paletteSeed;
    assert.ok(Number.isInteger(seed) && seed >= 0 && seed <= 4294967294, `seed ${seed}`);
    assert.deepEqual(bands(first), C.palette(6, seed));

    const again = await loadApp({ prefs: first.storedPrefs() });
    await again.clock.advance(300);
    assert.equal(again.storedPrefs().paletteSeed, seed);
    assert.deepEqual(bands(again), bands(first));
    assert.deepEqual(bars(again), bars(first));
    assert.deepEqual(first.errors(), []);
  });

  for (const stored of ['42', 'seed', true, { n: 1 }]) {
    test(`a stored seed of ${JSON.stringify(stored)} is not a number and is drawn anew`, async () => {
      const app = await loadApp({ prefs: { paletteSeed: stored } });
      await app.clock.advance(300);
      const seed = app.storedPrefs().paletteSeed;
      assert.equal(typeof seed, 'number');
      assert.deepEqual(bands(app), C.palette(6, seed));
    });
  }

  test('the player screen and the window background open in the palette colours', async () => {
    const app = await loadApp({ prefs: { paletteSeed: SEED, lastStation: 2 } });
    const want = C.palette(6, SEED)[1];
    assert.deepEqual(screen(app), want);
    assert.equal(app.document.querySelector('meta[name="theme-color"]').content, want.bg);
    assert.equal(lastNative(app), want.bg);
  });

  test('a refused native background leaves the document colours changed and logs no error', async () => {
    const app = await loadApp({
      prefs: { paletteSeed: SEED, lastStation: 5 },
      host: { windowAnswers: { setBackgroundColor: rejectWith('no such window') } },
    });
    await app.settle();
    assert.deepEqual(screen(app), C.palette(6, SEED)[4]);
    assert.equal(lastNative(app), C.palette(6, SEED)[4].bg);
    assert.deepEqual(app.errors(), []);
  });

  test('the dark mini strip keeps the native background dark while the document takes the pair', async () => {
    const app = await loadApp({
      prefs: { paletteSeed: SEED, lastStation: 3 },
      modules: ['colors', 'state', 'prefs'],
    });
    const { colors } = app.modules;
    const { state } = app.modules.state;
    const { prefs } = app.modules.prefs;
    state.isMini = true;
    prefs.miniDark = true;
    colors.applyPalette();
    assert.equal(lastNative(app), '#0A0A0A');
    assert.deepEqual(screen(app), C.palette(6, SEED)[2]);
    prefs.miniDark = false;
    colors.applyPalette();
    assert.equal(lastNative(app), C.palette(6, SEED)[2].bg);
  });
});

describe('repainting one station', () => {
  test('the player button gives the open station a new colour and leaves the other five', async () => {
    const app = await loadApp({ prefs: { paletteSeed: SEED, lastStation: 3 } });
    const before = bands(app);
    app.click('pRepaint');
    const stored = app.storedPrefs();
    const own = stored.stationColors['3'];
    assert.ok(isPair(own), 'stored at once');
    assert.deepEqual(Object.keys(stored.stationColors), ['3']);
    assert.equal(stored.paletteSeed, SEED);
    assert.deepEqual(bands(app), withOverrides(before, { 2: own }));
    assert.deepEqual(screen(app), own);
    assert.equal(lastNative(app), own.bg);
    assert.equal(app.byId('pRepaint').classList.contains('is-spun'), true);

    // The override survives a reload.
    const again = await loadApp({ prefs: stored });
    assert.deepEqual(bands(again), bands(app));
  });

  test('while random colours are off it turns them on, the others taking the stored seed', async () => {
    const app = await loadApp({
      prefs: { randomColors: false, paletteSeed: SEED, lastStation: 4 },
    });
    assert.deepEqual(bands(app), BRAND);
    app.click('pRepaint');
    const stored = app.storedPrefs();
    assert.equal(stored.randomColors, true);
    assert.equal(stored.paletteSeed, SEED);
    assert.deepEqual(bands(app), withOverrides(C.palette(6, SEED), { 3: stored.stationColors['4'] }));
  });

  const brokenOverrides = [
    { name: 'an entry without fg is ignored', value: { 1: { bg: '#111111' } }, keeps: ['1'] },
    { name: 'a text value is replaced by an object', value: 'junk', keeps: [] },
    { name: 'a list value is replaced by an object', value: [OWN, OWN], keeps: [] },
  ];
  for (const c of brokenOverrides) {
    test(`stored station colours that do not count: ${c.name}`, async () => {
      const app = await loadApp({ prefs: { paletteSeed: SEED, stationColors: c.value, lastStation: 2 } });
      assert.deepEqual(bands(app), C.palette(6, SEED));
      app.click('pRepaint');
      const stored = app.storedPrefs().stationColors;
      assert.deepEqual(Object.keys(stored).sort(), [...c.keeps, '2'].sort());
      assert.deepEqual(bands(app), withOverrides(C.palette(6, SEED), { 1: stored['2'] }));
    });
  }

  test('with cover colours on the button is locked, and a click only turns cover colours off', async () => {
    const app = await loadApp({
      prefs: { paletteSeed: SEED, lastStation: 2, coverColors: true, lang: 'en' },
    });
    const btn = app.byId('pRepaint');
    assert.equal(btn.classList.contains('is-struck'), true);
    assert.equal(btn.getAttribute('title'), 'Turn off cover colour first');
    assert.equal(btn.getAttribute('aria-label'), 'Turn off cover colour first');
    const before = bands(app);
    app.click(btn);
    const stored = app.storedPrefs();
    assert.equal(stored.coverColors, false);
    assert.deepEqual(stored.stationColors, {});
    assert.deepEqual(bands(app), before);
    assert.equal(btn.classList.contains('is-spun'), false);
    assert.equal(btn.classList.contains('is-struck'), false);
    assert.equal(btn.getAttribute('title'), 'New colour for LUMA');
  });

  test("the button's title and accessible name name the open station in the language in force", async () => {
    const app = await loadApp({ prefs: { lastStation: 6, lang: 'en' } });
    const btn = app.byId('pRepaint');
    assert.equal(btn.getAttribute('title'), 'New colour for BASS');
    assert.equal(btn.getAttribute('aria-label'), 'New colour for BASS');
    app.click(langButton(app, 'ru'));
    assert.equal(btn.getAttribute('title'), 'Новый цвет для BASS');
    assert.equal(btn.getAttribute('aria-label'), 'Новый цвет для BASS');
    app.click(app.document.querySelector('.band[data-sid="2"]'));
    assert.equal(btn.getAttribute('title'), 'Новый цвет для LUMA');
  });
});

describe('the random colours switch', () => {
  test('off shows brand colours; on brings back the seed palette and the per-station colours', async () => {
    const app = await loadApp({
      prefs: { paletteSeed: SEED, stationColors: { 2: OWN }, lastStation: 2 },
      modules: ['colors'],
    });
    const generated = withOverrides(C.palette(6, SEED), { 1: OWN });
    assert.deepEqual(bands(app), generated);
    assert.deepEqual(screen(app), OWN);

    app.modules.colors.setRandomColors(false);
    assert.deepEqual(bands(app), BRAND);
    assert.deepEqual(bars(app), BRAND);
    assert.deepEqual(screen(app), BRAND[1]);
    assert.equal(lastNative(app), BRAND[1].bg);
    let stored = app.storedPrefs();
    assert.equal(stored.randomColors, false);
    assert.equal(stored.paletteSeed, SEED);
    assert.deepEqual(stored.stationColors, { 2: OWN });

    app.modules.colors.setRandomColors(true);
    assert.deepEqual(bands(app), generated);
    assert.deepEqual(bars(app), generated);
    assert.deepEqual(screen(app), OWN);
    stored = app.storedPrefs();
    assert.equal(stored.randomColors, true);
    assert.equal(stored.paletteSeed, SEED);
  });

  test('a start with random colours off shows brand colours and keeps the stored colours', async () => {
    const app = await loadApp({
      prefs: { randomColors: false, paletteSeed: SEED, stationColors: { 5: OWN } },
    });
    await app.clock.advance(300);
    assert.deepEqual(bands(app), BRAND);
    assert.deepEqual(bars(app), BRAND);
    const again = await loadApp({ prefs: { ...app.storedPrefs(), randomColors: true } });
    assert.deepEqual(bands(again), withOverrides(C.palette(6, SEED), { 4: OWN }));
  });
});

describe('the palette preview', () => {
  test('six bars in station order, each in its station colours and named for repainting', async () => {
    const app = await loadApp({ prefs: { paletteSeed: SEED, stationColors: { 4: OWN }, lang: 'en' } });
    const box = app.byId('setPalette');
    const rows = Array.from(box.children).map((b) => [
      b.className,
      b.style.getPropertyValue('--i'),
      b.querySelector('.set-palette__name').textContent,
      b.getAttribute('title'),
      b.getAttribute('aria-label') === b.getAttribute('title'),
    ]);
    assert.deepEqual(rows, [
      ['set-palette__bar', '0', 'ORVN', 'New colour for ORVN', true],
      ['set-palette__bar', '1', 'LUMA', 'New colour for LUMA', true],
      ['set-palette__bar', '2', 'FEN', 'New colour for FEN', true],
      ['set-palette__bar', '3', 'MESA', 'New colour for MESA', true],
      ['set-palette__bar', '4', '126', 'New colour for 126', true],
      ['set-palette__bar', '5', 'BASS', 'New colour for BASS', true],
    ]);
    assert.deepEqual(bars(app), withOverrides(C.palette(6, SEED), { 3: OWN }));

    app.click(langButton(app, 'ru'));
    assert.equal(box.children.length, 6);
    assert.equal(bar(app, 3).getAttribute('title'), 'Новый цвет для FEN');
    assert.equal(bar(app, 3).getAttribute('aria-label'), 'Новый цвет для FEN');
  });

  test('a bar click repaints only its station, keeps the same six bars and replays the intro', async () => {
    const app = await loadApp({ prefs: { paletteSeed: SEED } });
    const box = app.byId('setPalette');
    const elements = Array.from(box.children);
    const before = bands(app);
    assert.equal(box.classList.contains('is-fresh'), false);
    app.click(bar(app, 5));
    const own = app.storedPrefs().stationColors['5'];
    assert.ok(isPair(own));
    assert.deepEqual(Object.keys(app.storedPrefs().stationColors), ['5']);
    assert.deepEqual(bands(app), withOverrides(before, { 4: own }));
    assert.deepEqual(bars(app), bands(app));
    assert.deepEqual(Array.from(box.children), elements);
    assert.equal(box.classList.contains('is-fresh'), true);
  });
});

describe('repainting every station', () => {
  test('draws a new seed, drops the per-station colours and turns random colours on', async () => {
    const app = await loadApp({
      prefs: { randomColors: false, paletteSeed: SEED, stationColors: { 1: OWN, 6: OWN }, lastStation: 1 },
    });
    assert.deepEqual(bands(app), BRAND);
    app.click('setRepaint');
    const stored = app.storedPrefs();
    assert.equal(stored.randomColors, true);
    assert.equal(typeof stored.paletteSeed, 'number');
    assert.notEqual(stored.paletteSeed, SEED);
    assert.deepEqual(stored.stationColors, {});
    const want = C.palette(6, stored.paletteSeed);
    assert.deepEqual(bands(app), want);
    assert.deepEqual(bars(app), want);
    assert.deepEqual(screen(app), want[0]);
    assert.equal(lastNative(app), want[0].bg);
    assert.equal(app.byId('setPalette').classList.contains('is-fresh'), true);
  });
});

describe('without the colour engine', () => {
  test('brand colours everywhere, seed 1 stored, and repainting changes nothing', async () => {
    const app = await loadApp({
      scripts: ['i18n.js'],
      prefs: { lastStation: 2, stationColors: { 3: OWN } },
    });
    await app.clock.advance(300);
    assert.equal(app.storedPrefs().paletteSeed, 1);
    assert.deepEqual(bands(app), BRAND);
    assert.deepEqual(bars(app), BRAND);
    assert.deepEqual(screen(app), BRAND[1]);
    assert.equal(lastNative(app), BRAND[1].bg);

    app.click('pRepaint');
    app.click('setRepaint');
    app.click(bar(app, 4));
    const stored = app.storedPrefs();
    assert.deepEqual(stored.stationColors, { 3: OWN });
    assert.equal(stored.paletteSeed, 1);
    assert.deepEqual(bands(app), BRAND);
    assert.deepEqual(app.errors(), []);
  });
});
