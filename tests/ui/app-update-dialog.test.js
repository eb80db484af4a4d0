import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, rejectWith } from './support/app-harness.js';

const SILENT_CHECK_MS = 2500;

// The dialog as the user sees it.
function dialog(app) {
  const confirm = app.byId('updateConfirm');
  const later = app.byId('updateLater');
  return {
    open: !app.byId('updateModal').hidden,
    title: app.byId('updateTitle').textContent,
    text: app.byId('updateText').textContent,
    tooltip: app.byId('updateText').title,
    confirm: confirm.hidden ? null : { caption: confirm.textContent, enabled: !confirm.disabled },
    later: { caption: later.textContent, enabled: !later.disabled },
    focus: app.document.activeElement === confirm ? 'confirm' : app.document.activeElement === later ? 'later' : 'elsewhere',
  };
}

const words = (app, lang = 'ru') => {
  const dict = app.window.ORVN_I18N.DICT[lang];
  return (key, v) => (v === undefined ? dict[key] : dict[key].replace('{v}', v));
};

const warned = (app, what) => app.logs.some((l) => l.level === 'warn' && l.text.startsWith(`[ORVANE] update ${what} failed`));

async function manualCheck(app) {
  assert.equal(app.host.emit('check-update'), 1);
  await app.settle();
}

// A host whose install answer the test settles when it wants.
function heldInstall() {
  const held = {};
  held.answer = () =>
    new Promise((resolve, reject) => {
      held.resolve = resolve;
      held.reject = reject;
    });
  return held;
}

describe('the update check', () => {
  test('runs silently 2.5 s after start and offers a newer version by name', async () => {
    const app = await loadApp({ host: { answers: { check_update: { version: '1.4.11', current: '1.4.10', notes: null } } } });
    await app.clock.advance(SILENT_CHECK_MS - 1);
    assert.equal(app.host.commands('check_update').length, 0);
    await app.clock.advance(1);
    assert.equal(app.host.commands('check_update').length, 1);
    const w = words(app);
    assert.deepEqual(dialog(app), {
      open: true,
      title: w('upd.title'),
      text: w('upd.textVersion', '1.4.11'),
      tooltip: w('upd.textVersion', '1.4.11'),
      confirm: { caption: w('upd.confirm'), enabled: true },
      later: { caption: w('upd.later'), enabled: true },
      focus: 'confirm',
    });
  });

  const quiet = [
    { name: 'a silent check with nothing new shows nothing', answers: { check_update: null } },
    { name: 'a silent check that fails shows nothing', answers: { check_update: rejectWith('offline') }, warns: true },
    { name: 'no silent check when the preference is off', prefs: { autoUpdate: false }, answers: {}, sends: 0 },
  ];
  for (const c of quiet) {
    test(c.name, async () => {
      const app = await loadApp({ prefs: c.prefs, host: { answers: c.answers } });
      await app.clock.advance(SILENT_CHECK_MS + 1000);
      assert.equal(app.host.commands('check_update').length, c.sends ?? 1);
      assert.equal(dialog(app).open, false);
      assert.equal(warned(app, 'check'), !!c.warns);
    });
  }

  const manual = [
    { name: 'nothing new: the running version is up to date', answer: null, want: 'none' },
    { name: 'an empty version counts as nothing new', answer: { version: '', current: '1.4.10', notes: null }, want: 'none' },
    { name: 'a failed check says so without moving the focus', answer: rejectWith('HTTP 500'), want: 'fail' },
  ];
  for (const c of manual) {
    test(`manual check: ${c.name}`, async () => {
      const app = await loadApp({ prefs: { autoUpdate: false }, host: { answers: { check_update: c.answer } } });
      await manualCheck(app);
      const w = words(app);
      const want =
        c.want === 'none'
          ? { title: w('upd.none.title'), text: w('upd.none.text', '1.4.10'), focus: 'later' }
          : { title: w('upd.checkFail.title'), text: w('upd.checkFail.text'), focus: 'elsewhere' };
      assert.deepEqual(dialog(app), {
        open: true,
        ...want,
        tooltip: want.text,
        confirm: null,
        later: { caption: 'OK', enabled: true },
      });
      assert.equal(warned(app, 'check'), c.want === 'fail');
    });
  }

  test('a manual check without a host shows nothing', async () => {
    const app = await loadApp({ host: false });
    await app.clock.advance(SILENT_CHECK_MS);
    assert.equal(dialog(app).open, false);
    assert.deepEqual(app.errors(), []);
  });

  test('speaks English in English', async () => {
    const app = await loadApp({ languages: ['en-US'], prefs: { autoUpdate: false }, host: { answers: { check_update: { version: '2.0.0' } } } });
    await manualCheck(app);
    assert.equal(dialog(app).text, 'Version 2.0.0 is ready to install. Update now?');
  });

  const closers = [
    { name: 'Later', act: (app) => app.click('updateLater') },
    { name: 'the backdrop', act: (app) => app.click(app.document.querySelector('.quit-modal__backdrop[data-update-later]')) },
    { name: 'Escape', act: (app) => app.press('Escape') },
  ];
  for (const c of closers) {
    test(`${c.name} closes the offer without installing`, async () => {
      const app = await loadApp({ prefs: { autoUpdate: false }, host: { answers: { check_update: { version: '1.4.11' } } } });
      await manualCheck(app);
      c.act(app);
      await app.settle();
      assert.equal(dialog(app).open, false);
      assert.equal(app.host.commands('install_update').length, 0);
    });
  }
});

describe('the update install', () => {
  async function offered(installAnswer, opts = {}) {
    const app = await loadApp({
      prefs: { autoUpdate: false },
      ...opts,
      host: { answers: { check_update: { version: '1.4.11' }, install_update: installAnswer } },
    });
    await manualCheck(app);
    assert.equal(dialog(app).open, true);
    return app;
  }

  test('while it runs the dialog cannot be closed and a second install or check does not start', async () => {
    const held = heldInstall();
    const app = await offered(held.answer);
    app.click('updateConfirm');
    await app.settle();
    const w = words(app);
    const running = dialog(app);
    assert.equal(running.title, w('upd.title'));
    assert.deepEqual(running.confirm, { caption: w('upd.installing'), enabled: false });
    assert.equal(running.later.enabled, false);
    const esc = app.press('Escape');
    assert.equal(esc.defaultPrevented, true);
    app.click(app.document.querySelector('.quit-modal__backdrop[data-update-later]'));
    app.byId('updateConfirm').disabled = false; // even a click that gets through starts nothing
    app.click('updateConfirm');
    await manualCheck(app);
    assert.equal(app.host.commands('install_update').length, 1);
    assert.equal(app.host.commands('check_update').length, 1);
    assert.equal(dialog(app).open, true);
    assert.equal(dialog(app).confirm.caption, w('upd.installing'));

    held.resolve(null);
    await app.settle();
    assert.equal(dialog(app).text, w('upd.done'));
    app.press('Escape');
    assert.equal(dialog(app).open, true, 'a finished install waits for the restart');
  });

  const failures = [
    { name: 'a cross-device move', error: "Invalid cross-device link (os error 18)", key: 'upd.err.volume' },
    { name: 'os error 18 in any case', error: 'rename failed: OS Error 18', key: 'upd.err.volume' },
    { name: 'a permission refusal', error: 'cannot prepare the update beside /opt/orvane: Permission denied (os error 13)', key: 'upd.err.perm' },
    { name: 'a bad signature', error: 'the update signature does not match the downloaded file', key: 'upd.err.sig' },
    { name: 'a minisign key mismatch', error: 'made with another MINISIGN key', key: 'upd.err.sig' },
    { name: 'a reason the host words itself', error: '  no update available  ', text: 'no update available' },
    { name: 'an empty refusal', error: '', key: 'upd.err.generic' },
    { name: 'a refusal with a message', error: { message: 'the update download answered HTTP 404' }, text: 'the update download answered HTTP 404' },
  ];
  for (const f of failures) {
    test(`a failed install gives advice: ${f.name}`, async () => {
      const app = await offered(() => Promise.reject(f.error));
      app.click('updateConfirm');
      await app.settle();
      const w = words(app);
      const text = f.key ? w(f.key) : f.text;
      const { focus: _focus, ...shown } = dialog(app);
      assert.deepEqual(shown, {
        open: true,
        title: w('upd.fail.title'),
        text,
        tooltip: text,
        confirm: { caption: w('upd.retry'), enabled: true },
        later: { caption: w('upd.later'), enabled: true },
      });
      assert.ok(warned(app, 'install'));
    });
  }

  test('after a failure the retry installs again and Later closes the dialog', async () => {
    let calls = 0;
    const app = await offered(() => (++calls === 1 ? Promise.reject('Permission denied (os error 13)') : new Promise(() => {})));
    app.click('updateConfirm');
    await app.settle();
    app.click('updateConfirm');
    await app.settle();
    assert.equal(app.host.commands('install_update').length, 2);
    assert.equal(dialog(app).confirm.enabled, false);
    assert.equal(dialog(app).title, words(app)('upd.title'));
  });

  test('Later closes the dialog after a failure', async () => {
    const app = await offered(rejectWith('boom'));
    app.click('updateConfirm');
    await app.settle();
    app.click('updateLater');
    assert.equal(dialog(app).open, false);
  });
});
