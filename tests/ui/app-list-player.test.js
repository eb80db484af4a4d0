import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './support/app-harness.js';

const band = (app, id) => app.document.querySelector(`.band[data-sid="${id}"]`);
const marks = (app) =>
  Array.from(app.document.querySelectorAll('.band'))
    .filter((b) => b.classList.contains('is-live'))
    .map((b) => Number(b.dataset.sid));
const isOpen = (app) => app.byId('player').classList.contains('is-open');

describe('the station list', () => {
  test('with random colours off, six bands in station order in brand colours, entering one after another', async () => {
    const app = await loadApp({ prefs: { randomColors: false } });
    const bands = Array.from(app.document.querySelectorAll('#list > .band'));
    const rows = bands.map((b) => [
      b.dataset.sid,
      b.querySelector('.band__name').textContent,
      b.querySelector('.band__genre').textContent,
      b.style.getPropertyValue('--band-bg'),
      b.style.getPropertyValue('--band-fg'),
      b.style.getPropertyValue('--delay'),
    ]);
    assert.deepEqual(rows, [
      ['1', 'ORVN', 'ELECTRONIC / HIP-HOP / DOWNTEMPO', '#C6F000', '#E6007E', '0ms'],
      ['2', 'LUMA', 'IDM / ELECTRONIC', '#0E1B3A', '#F3ECD9', '50ms'],
      ['3', 'FEN', 'AMBIENT / ANALOG', '#0A0A0A', '#FFFFFF', '100ms'],
      ['4', 'MESA', 'HOUSE / BREAKS', '#F26A1B', '#141414', '150ms'],
      ['5', '126', 'MINIMAL / TECHNO', '#B98CE8', '#3A1D5B', '200ms'],
      ['6', 'BASS', 'DRUM & BASS', '#E11B22', '#F3ECD9', '250ms'],
    ]);
  });

  test('with no station ever opened no band is marked and the list has no has-live', async () => {
    const app = await loadApp();
    assert.deepEqual(marks(app), []);
    assert.equal(app.byId('list').classList.contains('has-live'), false);
  });

  test('with the list shown the station last opened is marked, silent', async () => {
    const app = await loadApp({ prefs: { lastStation: 3, resumeStation: false } });
    assert.equal(isOpen(app), false);
    assert.deepEqual(marks(app), [3]);
    assert.equal(app.byId('list').classList.contains('has-live'), true);
    assert.equal(band(app, 3).classList.contains('is-playing'), false);
    assert.equal(band(app, 3).getAttribute('aria-pressed'), 'false');
  });

  test('an open station is marked, and stays marked after its screen closes', async () => {
    const app = await loadApp({ prefs: { lastStation: 3, resumeStation: false } });
    app.click(band(app, 5));
    assert.equal(isOpen(app), true);
    assert.deepEqual(marks(app), [5]);
    app.click('backBtn');
    await app.clock.advance(280);
    assert.equal(isOpen(app), false);
    assert.deepEqual(marks(app), [5]);
    await app.clock.advance(300);
    assert.equal(app.storedPrefs().lastStation, 5);
  });
});

describe('opening and closing the player screen', () => {
  test('a band click opens its station at once with fresh texts', async () => {
    const app = await loadApp({ prefs: { randomColors: false } });
    app.byId('pListeners').textContent = '12 ON AIR';
    app.click(band(app, 2));
    const player = app.byId('player');
    assert.equal(player.classList.contains('is-visible'), true);
    assert.equal(player.classList.contains('is-open'), true);
    assert.equal(player.classList.contains('is-instant'), false);
    assert.equal(app.byId('pWordmark').textContent, 'LUMA');
    assert.equal(app.byId('pGenre').textContent, 'IDM / ELECTRONIC');
    assert.equal(app.byId('pTrack').textContent, '…');
    assert.equal(app.byId('pListeners').textContent, '');
    assert.equal(app.byId('list').getAttribute('aria-hidden'), 'true');
    assert.equal(player.getAttribute('aria-hidden'), 'false');
    assert.equal(app.document.querySelector('meta[name="theme-color"]').content, '#0E1B3A');
  });

  test('closing slides out, then hides the screen and restores the list and the theme colour', async () => {
    const app = await loadApp({ prefs: { lastStation: 4 } });
    const player = app.byId('player');
    app.click('backBtn');
    assert.equal(player.classList.contains('is-open'), false);
    assert.equal(player.classList.contains('is-visible'), true, 'still visible while sliding');
    await app.clock.advance(279);
    assert.equal(player.classList.contains('is-visible'), true);
    await app.clock.advance(1);
    assert.equal(player.classList.contains('is-visible'), false);
    assert.equal(player.getAttribute('aria-hidden'), 'true');
    assert.equal(app.byId('list').hasAttribute('aria-hidden'), false);
    assert.equal(app.document.querySelector('meta[name="theme-color"]').content, '#0A0A0A');
  });

  test('the slide ends at the transform transition of the screen itself, not of a child or another property', async () => {
    const app = await loadApp({ prefs: { lastStation: 4 } });
    const player = app.byId('player');
    app.click('backBtn');
    app.transitionEnd(player.querySelector('.player__head'), 'transform');
    app.transitionEnd(player, 'background-color');
    await app.settle();
    assert.equal(player.classList.contains('is-visible'), true);
    app.transitionEnd(player, 'transform');
    await app.settle();
    assert.equal(player.classList.contains('is-visible'), false);
    // The fallback that follows changes nothing.
    app.click(band(app, 1));
    await app.clock.advance(400);
    assert.equal(isOpen(app), true);
    assert.equal(app.byId('pWordmark').textContent, 'ORVN');
  });

  test('a band click while the screen slides out is ignored; so is a second back click', async () => {
    const app = await loadApp({ prefs: { lastStation: 4 } });
    const player = app.byId('player');
    app.click('backBtn');
    await app.clock.advance(100);
    app.click(band(app, 6));
    app.click('backBtn');
    assert.equal(app.byId('pWordmark').textContent, 'MESA');
    await app.clock.advance(180);
    assert.equal(isOpen(app), false);
    assert.equal(player.classList.contains('is-visible'), false);
    // Once the slide is over, clicks work again.
    app.click(band(app, 6));
    assert.equal(app.byId('pWordmark').textContent, 'BASS');
    assert.deepEqual(app.errors(), []);
  });

  test('back with the list already shown does nothing', async () => {
    const app = await loadApp();
    app.click('backBtn');
    await app.clock.advance(400);
    assert.equal(app.byId('list').hasAttribute('aria-hidden'), false);
    assert.deepEqual(app.errors(), []);
  });

  test('opening stations in a row saves the last one once, 300 ms later', async () => {
    let writes = 0;
    const app = await loadApp({
      beforeBoot(window) {
        const set = window.Storage.prototype.setItem;
        window.Storage.prototype.setItem = function counted(...args) {
          writes += 1;
          return set.apply(this, args);
        };
      },
    });
    for (const id of [1, 2, 3]) {
      app.click(band(app, id));
      await app.clock.advance(100);
    }
    assert.equal(writes, 0);
    await app.clock.advance(200);
    assert.equal(writes, 1);
    assert.equal(app.storedPrefs().lastStation, 3);
  });

  test('reopening the open station resets its texts', async () => {
    const app = await loadApp({ prefs: { lastStation: 4 } });
    app.byId('pTrack').textContent = 'Artist - Title';
    // The list is under the player; a script can still select the same station again.
    app.click(band(app, 4));
    assert.equal(app.byId('pTrack').textContent, '…');
    assert.equal(isOpen(app), true);
  });
});
