// The Play button's pulse: its sizes at their moments of the cycle, set by a timer only while the
// button plays where it can be seen, so a hidden pulse costs nothing.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './support/app-harness.js';

describe('the pulse cycle', () => {
  test('each size holds until the next one, and the cycle repeats', async () => {
    const app = await loadApp({ modules: ['play-pulse'] });
    const { pulseAt } = app.modules['play-pulse'];
    // [ms into the pulse, scale, ms it holds]
    const cases = [
      [0, 1, 156],
      [155, 1, 1],
      [156, 1.02, 119],
      [275, 1.04, 120],
      [394, 1.04, 1],
      [395, 1.06, 311],
      [706, 1.04, 119],
      [825, 1.02, 120],
      [945, 1, 155],
      [1099, 1, 1],
      [1100, 1, 156],
      [2200 + 400, 1.06, 306],
    ];
    for (const [ms, scale, holdMs] of cases) assert.deepEqual({ ...pulseAt(ms) }, { scale, holdMs }, `at ${ms} ms`);
  });
});

describe('the pulse runs only where it is seen', () => {
  async function playing() {
    const app = await loadApp({ modules: ['play-pulse'], prefs: { lastStation: 1, fade: false } });
    app.click('playBtn');
    app.audio.fire(app.byId('audio'), 'playing');
    await app.settle();
    const scale = () => app.byId('playBtn').style.getPropertyValue('--pulse');
    // The sizes seen every 50 ms over `ms`, each change once.
    const watch = async (ms) => {
      const seen = [];
      for (let t = 0; t < ms; t += 50) {
        if (seen[seen.length - 1] !== scale()) seen.push(scale());
        await app.clock.advance(50);
      }
      return seen;
    };
    const setHidden = (hidden) => {
      Object.defineProperty(app.document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      app.document.dispatchEvent(new app.window.Event('visibilitychange'));
    };
    const running = () => app.modules['play-pulse'].pulseRunning();
    return { app, scale, watch, setHidden, running };
  }

  test('playing, the button steps through its sizes each cycle; stopped, it rests', async () => {
    const p = await playing();
    assert.deepEqual(await p.watch(2200), ['1', '1.02', '1.04', '1.06', '1.04', '1.02', '1', '1.02', '1.04', '1.06', '1.04', '1.02', '1']);
    p.app.click('playBtn');
    await p.app.settle();
    assert.deepEqual(await p.watch(1100), [''], 'no size is set once stopped');
    assert.equal(p.running(), false);
  });

  test('hidden by the list, the settings or the page, it stops and comes back when shown', async () => {
    const p = await playing();
    const cases = [
      ['the settings screen', () => p.app.host.emit('open-settings'), () => p.app.click('settingsBack')],
      ['the page hidden', () => p.setHidden(true), () => p.setHidden(false)],
      ['the list', () => p.app.click('backBtn'), () => p.app.document.querySelector('.band[data-sid="1"]').click()],
    ];
    for (const [what, hide, show] of cases) {
      hide();
      await p.app.clock.advance(1000);
      assert.equal(p.running(), false, `no timer under ${what}`);
      assert.deepEqual(await p.watch(1100), [''], `no size under ${what}`);
      show();
      await p.app.clock.advance(1000);
      assert.ok((await p.watch(1100)).length >= 6, `pulsing again after ${what}`);
    }
  });
});
