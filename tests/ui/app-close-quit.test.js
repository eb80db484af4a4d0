import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, rejectWith } from './support/app-harness.js';

const quitOpen = (app) => !app.byId('quitModal').hidden;
const quits = (app) => app.host.commands('quit_app').length;
const hides = (app) => app.host.windowCalls('hide').length;

describe('the close policy', () => {
  const cases = [
    { name: 'close to tray hides the window and the music goes on', prefs: { closeToTray: true }, hide: 1, quit: 0, dialog: false },
    { name: 'close to tray wins over the quit question', prefs: { closeToTray: true, confirmQuit: true }, hide: 1, quit: 0, dialog: false },
    { name: 'without tray and without the question it quits at once', prefs: { closeToTray: false, confirmQuit: false }, hide: 0, quit: 1, dialog: false },
    { name: 'by default it asks', prefs: undefined, hide: 0, quit: 0, dialog: true },
  ];
  for (const c of cases) {
    test(`host close request: ${c.name}`, async () => {
      const app = await loadApp({ prefs: c.prefs });
      assert.equal(app.host.emit('ask-quit'), 1);
      await app.settle();
      assert.equal(hides(app), c.hide);
      assert.equal(quits(app), c.quit);
      assert.equal(quitOpen(app), c.dialog);
      assert.equal(app.audio.calls.filter((m) => m.method === 'pause').length, 0);
    });
  }

  test('the close button asks the host window to close and leaves the rest to ask-quit', async () => {
    const app = await loadApp();
    app.click('winClose');
    await app.settle();
    assert.equal(app.host.windowCalls('close').length, 1);
    assert.equal(quitOpen(app), false);
    app.host.emit('ask-quit');
    assert.equal(quitOpen(app), true);
  });

  test('a refused close still answers the click through the policy', async () => {
    const app = await loadApp({ prefs: { confirmQuit: false }, host: { windowAnswers: { close: rejectWith('busy') } } });
    app.click('winClose');
    await app.settle();
    assert.equal(quits(app), 1);
  });

  test('a window that refuses to hide falls back to asking', async () => {
    const app = await loadApp({ prefs: { closeToTray: true }, host: { windowAnswers: { hide: rejectWith('no') } } });
    app.host.emit('ask-quit');
    await app.settle();
    assert.equal(hides(app), 1);
    assert.equal(quitOpen(app), true);
  });

  test('the minimise button minimises the host window', async () => {
    const app = await loadApp();
    app.click('winMin');
    assert.equal(app.host.windowCalls('minimize').length, 1);
  });
});

describe('close to tray without a tray host', () => {
  const minimises = (app) => app.host.windowCalls('minimize').length;
  const hint = (app) => app.byId('setTrayHint');
  const withTrayHost = (trayHost, prefs = { closeToTray: true }) =>
    loadApp({ prefs, host: { answers: { host_capabilities: { trayHost } } } });

  const cases = [
    { name: 'the host reports no tray host: closing minimises', trayHost: false, events: [], hide: 0, minimize: 1, hint: true },
    { name: 'the host reports a tray host: closing hides', trayHost: true, events: [], hide: 1, minimize: 0, hint: false },
    { name: 'a tray host that appears later: closing hides', trayHost: false, events: [true], hide: 1, minimize: 0, hint: false },
    { name: 'a tray host that goes away: closing minimises', trayHost: true, events: [false], hide: 0, minimize: 1, hint: true },
    { name: 'an event payload that is not a boolean changes nothing', trayHost: false, events: [null, 'yes'], hide: 0, minimize: 1, hint: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const app = await withTrayHost(c.trayHost);
      await app.settle();
      for (const payload of c.events) app.host.emit('tray-host-changed', payload);
      assert.equal(app.host.commands('host_capabilities').length, 1);
      assert.equal(hint(app).hidden, !c.hint);
      app.host.emit('ask-quit');
      await app.settle();
      assert.deepEqual({ hide: hides(app), minimize: minimises(app) }, { hide: c.hide, minimize: c.minimize });
      assert.equal(quits(app), 0);
      assert.equal(quitOpen(app), false);
    });
  }

  test('an event that comes before the boot answer wins over that answer', async () => {
    let answer;
    const app = await loadApp({
      prefs: { closeToTray: true },
      host: { answers: { host_capabilities: () => new Promise((resolve) => { answer = resolve; }) } },
    });
    await app.settle();
    app.host.emit('tray-host-changed', true);
    answer({ trayHost: false });
    await app.settle();
    app.host.emit('ask-quit');
    await app.settle();
    assert.equal(hides(app), 1);
    assert.equal(hint(app).hidden, true);
  });

  test('with close to tray off, the missing tray host changes nothing', async () => {
    const app = await withTrayHost(false, { closeToTray: false, confirmQuit: false });
    await app.settle();
    app.host.emit('ask-quit');
    await app.settle();
    assert.deepEqual({ hide: hides(app), minimize: minimises(app), quit: quits(app) }, { hide: 0, minimize: 0, quit: 1 });
  });

  test('a window that refuses to minimise falls back to asking', async () => {
    const app = await loadApp({
      prefs: { closeToTray: true },
      host: { answers: { host_capabilities: { trayHost: false } }, windowAnswers: { minimize: rejectWith('no') } },
    });
    await app.settle();
    app.host.emit('ask-quit');
    await app.settle();
    assert.equal(minimises(app), 1);
    assert.equal(quitOpen(app), true);
  });

  test('the hint speaks the interface language', async () => {
    const app = await withTrayHost(false, { closeToTray: true, lang: 'en' });
    await app.settle();
    assert.equal(hint(app).textContent, app.window.ORVN_I18N.DICT.en['set.closeToTrayNoHost']);
  });
});

describe('the quit dialog', () => {
  async function withDialog(opts) {
    const app = await loadApp(opts);
    app.host.emit('ask-quit');
    assert.equal(quitOpen(app), true);
    return app;
  }

  test('it takes the focus on its confirm button', async () => {
    const app = await withDialog();
    assert.equal(app.document.activeElement, app.byId('quitConfirm'));
  });

  const ways = [
    { name: 'Escape closes it without quitting', act: (app) => app.press('Escape'), quit: 0, prevented: true },
    { name: 'Enter quits', act: (app) => app.press('Enter'), quit: 1, prevented: true },
    { name: 'the backdrop closes it', act: (app) => app.click(app.document.querySelector('.quit-modal__backdrop[data-quit-cancel]')), quit: 0 },
    { name: 'the cancel button closes it', act: (app) => app.click(app.document.querySelector('button[data-quit-cancel]')), quit: 0 },
    { name: 'the confirm button quits', act: (app) => app.click('quitConfirm'), quit: 1 },
  ];
  for (const w of ways) {
    test(w.name, async () => {
      const app = await withDialog();
      const e = w.act(app);
      await app.settle();
      assert.equal(quitOpen(app), false);
      assert.equal(quits(app), w.quit);
      if (w.prevented) assert.equal(e.defaultPrevented, true);
    });
  }

  test('other keys do nothing while it is open, and keys do nothing once it is closed', async () => {
    const app = await withDialog();
    const e = app.press('a');
    assert.equal(e.defaultPrevented, false);
    assert.equal(quitOpen(app), true);
    app.press('Escape');
    const enter = app.press('Enter');
    await app.settle();
    assert.equal(enter.defaultPrevented, false);
    assert.equal(quits(app), 0);
  });

  test('a refused quit is ignored and the dialog stays closed', async () => {
    const app = await withDialog({ host: { answers: { quit_app: rejectWith('nope') } } });
    app.click('quitConfirm');
    await app.settle();
    assert.equal(quitOpen(app), false);
    assert.equal(quits(app), 1);
    assert.deepEqual(app.errors(), []);
  });
});
