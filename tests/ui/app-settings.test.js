import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, rejectWith, plain } from './support/app-harness.js';

const SLIDE_FALLBACK_MS = 280;
const FLASH_MS = 1600;

const row = (app, pref) => app.document.querySelector(`#settings [data-pref="${pref}"]`);
const keyRow = (app, slot) => app.document.querySelector(`#settings [data-hotkey="${slot}"]`);
const keyBox = (app, slot) => keyRow(app, slot).querySelector('.set-row__key').textContent;
const checked = (app, pref) => row(app, pref).getAttribute('aria-checked');
const isOpen = (app) => app.byId('settings').classList.contains('is-open');
const lastSpec = (app) => plain(app.host.commands('apply_shortcuts').at(-1)?.args.spec);
const words = (app, lang = 'ru') => app.window.ORVN_I18N.DICT[lang];

// A host that holds what the document sends and refuses the accelerators in `taken`, as the
// system does for a key another program grabbed.
function shortcutHost(taken = [], extra = {}) {
  return {
    answers: {
      apply_shortcuts: ({ spec }) => ({
        failed: ['toggle', 'prev', 'next', 'mini'].map((s) => spec[s]).filter((a) => a && taken.includes(a)),
        mediaOk: true,
      }),
      get_autostart: false,
      ...extra,
    },
  };
}

async function openByShortcut(app) {
  app.press(',', { code: 'Comma', ctrlKey: true });
  await app.settle();
}

// Presses a key as the web view reports it: key name and physical code.
function key(app, code, init = {}) {
  const names = { Escape: 'Escape', Backspace: 'Backspace', Delete: 'Delete', Comma: ',', Space: ' ' };
  const keyName = names[code] || (/^Key/.test(code) ? code.slice(3).toLowerCase() : code);
  return app.press(keyName, { code, ...init });
}

describe('the settings screen opens and closes', () => {
  test('Ctrl+comma toggles it, Ctrl+Alt+comma does nothing, Escape and back close it', async () => {
    const app = await loadApp({ host: shortcutHost() });
    const screen = app.byId('settings');
    const alt = app.press(',', { code: 'Comma', ctrlKey: true, altKey: true });
    assert.equal(isOpen(app), false);
    assert.equal(alt.defaultPrevented, false);

    const first = app.press('б', { code: 'Comma', ctrlKey: true });
    assert.equal(first.defaultPrevented, true);
    assert.ok(isOpen(app) && screen.classList.contains('is-visible'));
    assert.equal(screen.getAttribute('aria-hidden'), 'false');
    assert.ok(app.host.commands('get_autostart').length >= 2, 'the launch-at-login row asks again on opening');

    await openByShortcut(app);
    assert.equal(isOpen(app), false);
    assert.ok(screen.classList.contains('is-visible'), 'visible until the slide has ended');
    await app.clock.advance(SLIDE_FALLBACK_MS);
    assert.equal(screen.classList.contains('is-visible'), false);
    assert.equal(screen.getAttribute('aria-hidden'), 'true');

    app.click('winSettings');
    assert.ok(isOpen(app));
    app.press('Escape');
    assert.equal(isOpen(app), false);
    await app.clock.advance(SLIDE_FALLBACK_MS);

    app.host.emit('open-settings');
    await app.settle();
    assert.ok(isOpen(app));
    app.click('settingsBack');
    await app.clock.advance(SLIDE_FALLBACK_MS);
    assert.equal(screen.classList.contains('is-visible'), false);
    assert.deepEqual(app.errors(), []);
  });

  test('opened twice quickly, or again while sliding out, it stays open', async () => {
    const app = await loadApp({ host: shortcutHost() });
    const screen = app.byId('settings');
    app.host.emit('open-settings');
    app.click('winSettings');
    await openByShortcut(app); // the third request finds it open and closes it
    app.click('pSettings');
    await app.settle();
    assert.ok(isOpen(app));
    // Closed and opened again before the slide-out ends: the late end must not hide it.
    app.click('settingsBack');
    app.click('winSettings');
    await app.clock.advance(SLIDE_FALLBACK_MS);
    assert.ok(isOpen(app) && screen.classList.contains('is-visible'));
    assert.equal(screen.getAttribute('aria-hidden'), 'false');
    assert.deepEqual(app.errors(), []);
  });

  test('with a dialog up it opens beneath it, and Escape closes the dialog first', async () => {
    const app = await loadApp({ host: shortcutHost([], { check_update: { version: '1.5.0' } }) });
    app.host.emit('check-update');
    await app.settle();
    assert.equal(app.byId('updateModal').hidden, false);
    await openByShortcut(app);
    assert.ok(isOpen(app));
    assert.equal(app.byId('updateModal').hidden, false);
    app.press('Escape');
    assert.equal(app.byId('updateModal').hidden, true);
    assert.ok(isOpen(app));
    app.press('Escape');
    assert.equal(isOpen(app), false);
  });

  test('the title bar\'s volume popover opened over it closes alone on the first Escape', async () => {
    const app = await loadApp({ host: shortcutHost() });
    const popover = () => app.byId('volPopover').classList.contains('is-open');
    app.click('winSettings');
    app.byId('winVolume').dispatchEvent(new app.window.PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0 }));
    assert.ok(popover() && isOpen(app));
    assert.equal(app.press('Escape').defaultPrevented, true);
    assert.equal(popover(), false);
    assert.ok(isOpen(app), 'the screen under it stays');
    app.press('Escape');
    assert.equal(isOpen(app), false);
  });

  test('from mini mode it leaves the strip first, and stays shut when the strip stays', async () => {
    for (const leaves of [true, false]) {
      const app = await loadApp({ host: shortcutHost(), modules: ['state', 'hooks'] });
      const { state } = app.modules.state;
      const order = [];
      app.modules.hooks.overrideHooks({
        exitMiniMode: async () => {
          order.push('leave mini');
          await Promise.resolve();
          if (leaves) state.isMini = false;
        },
        closeVolPopover: () => order.push('close popover'),
      });
      state.isMini = true;
      assert.equal(app.host.emit('open-settings'), 1);
      app.host.emit('open-settings');
      await app.settle();
      assert.deepEqual(order, leaves ? ['leave mini', 'close popover'] : ['leave mini'], `leaves: ${leaves}`);
      assert.equal(isOpen(app), leaves);
    }
  });
});

describe('each switch', () => {
  // pref, stored afterwards, what reaches the host (commands and window operations).
  const SWITCHES = [
    ['fade', false, []],
    ['resumeStation', false, []],
    ['autoplay', true, []],
    ['startMini', true, []],
    ['closeToTray', true, []],
    ['confirmQuit', false, []],
    ['miniTrack', true, []],
    ['miniDark', true, []],
    ['autoUpdate', false, []],
    ['alwaysOnTop', true, [['window', 'setAlwaysOnTop', [true]]]],
    ['mediaKeys', false, [['command', 'apply_shortcuts', { spec: { toggle: 'CmdOrCtrl+Shift+Space', prev: null, next: null, mini: null, mediaKeys: false } }]]],
    ['osCover', false, [['command', 'set_os_now_playing', { enabled: false }]]],
    ['randomColors', false, []],
    ['coverColors', true, []],
    ['notifyTrack', true, []],
  ];

  test('stores its preference at once, marks its row and tells the host what it needs', async () => {
    const app = await loadApp({ host: shortcutHost(), prefs: { lastStation: 2 } });
    await app.clock.advance(0);
    app.click('winSettings');
    for (const [pref, stored, sent] of SWITCHES) {
      const before = app.host.calls.length;
      app.click(row(app, pref));
      await app.settle();
      assert.equal(app.storedPrefs()[pref], stored, pref);
      assert.equal(checked(app, pref), String(stored), pref);
      const calls = app.host.calls.slice(before).filter((c) => c.kind !== 'listen' && c.name !== 'setBackgroundColor');
      assert.equal(calls.length, sent.length, `${pref}: ${JSON.stringify(calls.map((c) => c.name))}`);
      sent.forEach(([kind, name, args], i) => {
        assert.equal(calls[i].kind, kind);
        assert.equal(calls[i].name, name);
        const got = plain(calls[i].args);
        if (name === 'set_os_now_playing') assert.equal(got.payload.enabled, args.enabled);
        else assert.deepEqual(got, args);
      });
    }
    // What only the screen shows: brand colours without random colours, and the cover toast.
    const brandOrvn = app.document.querySelector('.band[data-sid="1"]').style.getPropertyValue('--band-bg');
    assert.equal(brandOrvn.toUpperCase(), '#C6F000');
    assert.equal(app.byId('toast').textContent, words(app)['coverMatch.on']);
    assert.equal(app.byId('pCoverMatch').getAttribute('aria-pressed'), 'true');
    assert.deepEqual(app.errors(), []);
  });

  test('launch at login is asked of the host, shown as it answers and never stored', async () => {
    const state = { on: false, refuse: false };
    const app = await loadApp({
      host: shortcutHost([], {
        get_autostart: () => state.on,
        set_autostart: ({ enabled }) => {
          if (state.refuse) return rejectWith('cannot write the autostart entry');
          state.on = enabled;
          return state.on;
        },
      }),
    });
    app.click('winSettings');
    await app.settle();
    assert.equal(checked(app, 'autostart'), 'false');

    app.click(row(app, 'autostart'));
    assert.equal(checked(app, 'autostart'), 'true', 'shown at once');
    await app.settle();
    assert.deepEqual(plain(app.host.commands('set_autostart')[0].args), { enabled: true });
    assert.equal(checked(app, 'autostart'), 'true');
    assert.equal('autostart' in (app.storedPrefs() || {}), false);

    state.refuse = true;
    app.click(row(app, 'autostart'));
    await app.settle();
    assert.equal(checked(app, 'autostart'), 'true', 'back to what the system reports');
    assert.ok(app.logs.some((l) => l.text.startsWith('[ORVANE] set_autostart failed')));

    // The tray changed it: the row asks again.
    state.on = false;
    app.host.emit('autostart-changed', false);
    await app.settle();
    assert.equal(checked(app, 'autostart'), 'false');
  });

  test('without a host the switches still store, and launch at login only flips its display', async () => {
    const app = await loadApp({ host: false });
    app.click('winSettings');
    app.click(row(app, 'alwaysOnTop'));
    app.click(row(app, 'autostart'));
    await app.settle();
    assert.equal(app.storedPrefs().alwaysOnTop, true);
    assert.equal(checked(app, 'autostart'), 'true');
    assert.deepEqual(app.errors(), []);
  });
});

describe('stored preferences of the wrong type', () => {
  test('are shown by their truth and never break the set the host gets', async () => {
    const app = await loadApp({
      host: shortcutHost(),
      prefs: {
        fade: 'no', autoplay: 1, mediaKeys: 0, alwaysOnTop: 'yes', closeToTray: {}, miniDark: null, lang: 'fr',
        hotkeys: { toggle: 5, prev: ['Ctrl+KeyP'], next: 'Ctrl+KeyN', mini: { a: 1 }, extra: 'Ctrl+KeyX' },
      },
    });
    await app.clock.advance(0);
    assert.deepEqual(lastSpec(app), { toggle: null, prev: null, next: 'Ctrl+KeyN', mini: null, mediaKeys: false });
    assert.deepEqual(plain(app.host.windowCalls('setAlwaysOnTop')[0].args), [true]);
    app.click('winSettings');
    const shown = Object.fromEntries(['fade', 'autoplay', 'mediaKeys', 'closeToTray', 'miniDark'].map((p) => [p, checked(app, p)]));
    assert.deepEqual(shown, { fade: 'true', autoplay: 'true', mediaKeys: 'false', closeToTray: 'true', miniDark: 'false' });
    assert.deepEqual(['toggle', 'prev', 'next', 'mini'].map((s) => keyBox(app, s)), ['—', '—', 'Ctrl+N', '—']);
    assert.equal(app.document.querySelector('#setLang [aria-checked="true"]').dataset.lang, 'ru');

    app.click(row(app, 'fade'));
    const stored = app.storedPrefs();
    assert.equal(stored.fade, false);
    assert.equal('extra' in stored.hotkeys, true, 'slots are stored as they were read');
    assert.deepEqual(app.errors(), []);
  });

  test('a stored hotkeys record that is not an object keeps the defaults', async () => {
    const app = await loadApp({ host: shortcutHost(), prefs: { hotkeys: 'Ctrl+KeyQ' } });
    await app.clock.advance(0);
    assert.deepEqual(lastSpec(app), { toggle: 'CmdOrCtrl+Shift+Space', prev: null, next: null, mini: null, mediaKeys: true });
    app.click('winSettings');
    assert.equal(keyBox(app, 'toggle'), 'Ctrl+Shift+Space');
  });
});

describe('recording a hotkey', () => {
  // Keys pressed on the toggle row, one after the other, then: the slot stored, the key box,
  // whether the capture still waits, and the toggle sent in the last apply_shortcuts (undefined:
  // nothing sent since the capture began).
  const CAPTURES = [
    ['a modifier alone waits', [['ShiftLeft', { shiftKey: true }], ['ControlLeft', { ctrlKey: true }]], 'CmdOrCtrl+Shift+Space', 'waiting', true, undefined],
    ['a bare letter waits', [['KeyK']], 'CmdOrCtrl+Shift+Space', 'waiting', true, undefined],
    ['a bare Space and Tab wait', [['Space'], ['Tab']], 'CmdOrCtrl+Shift+Space', 'waiting', true, undefined],
    ['F5 alone is taken', [['F5']], 'F5', 'F5', false, 'F5'],
    ['a media key alone is taken', [['MediaPlayPause']], 'MediaPlayPause', 'MediaPlayPause', false, 'MediaPlayPause'],
    ['modifiers in their order', [['KeyK', { shiftKey: true, ctrlKey: true }]], 'Ctrl+Shift+KeyK', 'Ctrl+Shift+K', false, 'Ctrl+Shift+KeyK'],
    ['the Super key', [['KeyP', { metaKey: true, shiftKey: true }]], 'Super+Shift+KeyP', 'Win+Shift+P', false, 'Super+Shift+KeyP'],
    ['digits and arrows', [['Digit3', { altKey: true, ctrlKey: true }]], 'Ctrl+Alt+Digit3', 'Ctrl+Alt+3', false, 'Ctrl+Alt+Digit3'],
    ['an arrow', [['ArrowLeft', { ctrlKey: true }]], 'Ctrl+ArrowLeft', 'Ctrl+←', false, 'Ctrl+ArrowLeft'],
    ['the settings shortcut is recorded like any other', [['Comma', { ctrlKey: true }]], 'Ctrl+Comma', 'Ctrl+Comma', false, 'Ctrl+Comma'],
    ['Escape cancels', [['Escape']], 'CmdOrCtrl+Shift+Space', 'Ctrl+Shift+Space', false, undefined],
    ['Backspace clears and sends null', [['Backspace']], '', '—', false, null],
    ['Delete clears', [['Delete']], '', '—', false, null],
  ];

  test('takes what the rules allow and keeps waiting otherwise', async () => {
    const app = await loadApp({ host: shortcutHost(), modules: ['prefs'] });
    const { prefs } = app.modules.prefs;
    await app.clock.advance(0);
    app.click('winSettings');
    for (const [name, presses, stored, box, waiting, sent] of CAPTURES) {
      prefs.hotkeys.toggle = 'CmdOrCtrl+Shift+Space';
      const sentBefore = app.host.commands('apply_shortcuts').length;
      app.click(keyRow(app, 'toggle'));
      assert.equal(keyBox(app, 'toggle'), words(app)['set.waiting'], name);
      for (const [code, init] of presses) {
        const e = key(app, code, init);
        assert.equal(e.defaultPrevented, true, `${name}: ${code} taken by the capture`);
      }
      await app.settle();
      assert.equal(prefs.hotkeys.toggle, stored, name);
      if (sent !== undefined) assert.equal(app.storedPrefs().hotkeys.toggle, stored, `${name}: saved`);
      assert.equal(keyBox(app, 'toggle'), box === 'waiting' ? words(app)['set.waiting'] : box, name);
      assert.equal(keyRow(app, 'toggle').classList.contains('is-capturing'), waiting, name);
      const calls = app.host.commands('apply_shortcuts');
      assert.equal(calls.length > sentBefore ? plain(calls.at(-1).args.spec).toggle : undefined, sent, name);
      assert.ok(isOpen(app), `${name}: the screen stays open`);
      if (waiting) key(app, 'Escape');
    }
    assert.deepEqual(app.errors(), []);
  });
});

describe('a combination the system refuses', () => {
  test('is rolled back to the slot\'s previous value, saved, sent again and flashed red', async () => {
    // Another program holds Ctrl+Alt+KeyJ; the host's parser refuses Ctrl+IntlRo.
    const app = await loadApp({ host: shortcutHost(['Ctrl+Alt+KeyJ', 'Ctrl+IntlRo']) });
    await app.clock.advance(0);
    app.click('winSettings');
    for (const [slot, previous, label, code, init] of [
      ['prev', '', '—', 'KeyJ', { ctrlKey: true, altKey: true }],
      ['toggle', 'CmdOrCtrl+Shift+Space', 'Ctrl+Shift+Space', 'IntlRo', { ctrlKey: true }],
    ]) {
      const sentBefore = app.host.commands('apply_shortcuts').length;
      app.click(keyRow(app, slot));
      key(app, code, init);
      await app.settle();
      const sent = app.host.commands('apply_shortcuts').slice(sentBefore).map((c) => plain(c.args.spec)[slot]);
      assert.deepEqual(sent, [`Ctrl+${init.altKey ? 'Alt+KeyJ' : 'IntlRo'}`, previous || null], slot);
      assert.equal(app.storedPrefs().hotkeys[slot], previous, slot);
      assert.equal(keyBox(app, slot), label, slot);
      assert.ok(keyRow(app, slot).classList.contains('is-bad'), `${slot} flashes`);
      await app.clock.advance(FLASH_MS - 1);
      assert.ok(keyRow(app, slot).classList.contains('is-bad'));
      await app.clock.advance(1);
      assert.equal(keyRow(app, slot).classList.contains('is-bad'), false);
    }
  });

  test('a newer recording made while the host answers is kept', async () => {
    let release;
    const app = await loadApp({
      host: {
        answers: {
          apply_shortcuts: ({ spec }) =>
            spec.next === 'Ctrl+KeyJ'
              ? new Promise((r) => { release = () => r({ failed: ['Ctrl+KeyJ'], mediaOk: true }); })
              : { failed: [], mediaOk: true },
        },
      },
    });
    await app.clock.advance(0);
    app.click('winSettings');
    app.click(keyRow(app, 'next'));
    key(app, 'KeyJ', { ctrlKey: true });
    app.click(keyRow(app, 'next'));
    key(app, 'KeyL', { ctrlKey: true });
    await app.settle();
    release();
    await app.settle();
    assert.equal(app.storedPrefs().hotkeys.next, 'Ctrl+KeyL');
    assert.equal(keyBox(app, 'next'), 'Ctrl+L');
    assert.equal(keyRow(app, 'next').classList.contains('is-bad'), false);
  });

  test('a row shows the trigger the desktop chose when it differs from the recording', async () => {
    let triggers = { toggle: 'Ctrl+Alt+T', next: '', prev: 42 };
    const app = await loadApp({
      host: shortcutHost([], { apply_shortcuts: () => ({ failed: [], mediaOk: true, triggers }) }),
    });
    await app.settle();
    app.click('winSettings');
    assert.equal(keyBox(app, 'toggle'), 'Ctrl+Alt+T');
    assert.ok(keyRow(app, 'toggle').classList.contains('is-desktop-trigger'));
    // Nothing usable said of a slot, or a slot without a recording: the recording, or none.
    assert.equal(keyBox(app, 'prev'), '—');
    assert.equal(keyBox(app, 'next'), '—');
    // The next answer without a word of it gives the row its own label back.
    triggers = undefined;
    app.click(keyRow(app, 'next'));
    key(app, 'KeyN', { ctrlKey: true });
    await app.settle();
    assert.equal(keyBox(app, 'toggle'), 'Ctrl+Shift+Space');
    assert.equal(keyRow(app, 'toggle').classList.contains('is-desktop-trigger'), false);
    assert.equal(keyBox(app, 'next'), 'Ctrl+N');
  });

  test('a host that fails the whole call refuses nothing: the recording stays', async () => {
    const app = await loadApp({ host: { answers: { apply_shortcuts: rejectWith('spec: bad') } } });
    await app.clock.advance(0);
    app.click('winSettings');
    app.click(keyRow(app, 'mini'));
    key(app, 'KeyM', { ctrlKey: true, shiftKey: true });
    await app.settle();
    assert.equal(app.storedPrefs().hotkeys.mini, 'Ctrl+Shift+KeyM');
    assert.equal(keyRow(app, 'mini').classList.contains('is-bad'), false);
    assert.ok(app.logs.some((l) => l.text.startsWith('[ORVANE] apply_shortcuts failed')));
  });
});

describe('the media-key hint', () => {
  // platform, mediaOk, media keys switched off afterwards -> hint shown, grant row shown
  const CASES = [
    ['Linux x86_64', false, false, true, false],
    ['Linux x86_64', true, false, false, false],
    ['MacIntel', false, false, true, true],
    ['MacIntel', false, true, false, false],
  ];
  for (const [platform, mediaOk, switchOff, hint, grant] of CASES) {
    test(`on ${platform}, media keys ${mediaOk ? 'granted' : 'refused'}${switchOff ? ', then switched off' : ''}`, async () => {
      const app = await loadApp({
        platform,
        host: { answers: { apply_shortcuts: ({ spec }) => ({ failed: [], mediaOk: spec.mediaKeys ? mediaOk : true }) } },
      });
      await app.clock.advance(0);
      app.click('winSettings');
      if (switchOff) {
        app.click(row(app, 'mediaKeys'));
        await app.settle();
      }
      assert.equal(app.byId('setMediaHint').hidden, !hint);
      assert.equal(app.byId('setMediaGrant').hidden, !grant);
      const wording = platform.startsWith('Mac') ? 'set.mediaHint' : 'set.mediaHintDesktop';
      assert.equal(app.byId('setMediaHint').textContent, words(app)[wording]);
    });
  }

  test('in a Wayland session it says the desktop passes the media keys on and keeps the volume keys', async () => {
    for (const wayland of [true, false]) {
      const app = await loadApp({
        host: {
          answers: {
            host_capabilities: { trayHost: true, sessionType: wayland ? 'wayland' : 'x11' },
            apply_shortcuts: { failed: [], mediaOk: false },
            get_autostart: false,
          },
        },
      });
      await app.settle();
      app.click('winSettings');
      const wording = wayland ? 'set.mediaHintWayland' : 'set.mediaHintDesktop';
      assert.equal(app.byId('setMediaHint').hidden, false);
      assert.equal(app.byId('setMediaHint').textContent, words(app)[wording], `wayland ${wayland}`);
      app.click(app.document.querySelector('#setLang [data-lang="en"]'));
      assert.equal(app.byId('setMediaHint').textContent, words(app, 'en')[wording], `wayland ${wayland}`);
    }
  });

  test('the desktop wording follows a language switch', async () => {
    const app = await loadApp({ host: shortcutHost() });
    app.click('winSettings');
    app.click(app.document.querySelector('#setLang [data-lang="en"]'));
    assert.equal(app.byId('setMediaHint').textContent, words(app, 'en')['set.mediaHintDesktop']);
  });
});

describe('the rest of the screen', () => {
  test('the language choice re-labels the screen, key boxes included, and is stored', async () => {
    const app = await loadApp({ host: shortcutHost() });
    app.click('winSettings');
    app.click(keyRow(app, 'prev'));
    app.click(app.document.querySelector('#setLang [data-lang="en"]'));
    const en = words(app, 'en');
    assert.equal(app.document.querySelector('.settings__title').textContent, en['set.title']);
    assert.equal(row(app, 'fade').textContent, en['set.fade']);
    assert.equal(keyBox(app, 'prev'), en['set.waiting']);
    assert.equal(app.document.querySelector('#setLang [aria-checked="true"]').dataset.lang, 'en');
    assert.equal(app.storedPrefs().lang, 'en');
  });

  test('key labels read as the platform names its keys', async () => {
    for (const [platform, expected] of [
      ['Linux x86_64', ['Ctrl+Shift+Space', 'Win+Alt+F5', '←+→+↑+↓', 'Ctrl+0', '', '']],
      ['MacIntel', ['Cmd+Shift+Space', 'Cmd+Alt+F5', '←+→+↑+↓', 'Ctrl+0', '', '']],
    ]) {
      const app = await loadApp({ platform, host: false, modules: ['hotkeys'] });
      const { hotkeyLabel } = app.modules.hotkeys;
      const got = ['CmdOrCtrl+Shift+Space', 'Super+Alt+F5', 'ArrowLeft+ArrowRight+ArrowUp+ArrowDown', 'Ctrl+Digit0', '', 7]
        .map((c) => hotkeyLabel(c));
      assert.deepEqual(got, expected, platform);
    }
  });

  test('the update row shows the version, closes the screen and reports every outcome', async () => {
    // check_update's answer -> the dialog's title
    for (const [answer, title] of [
      [{ version: '1.5.0', current: '1.4.10' }, 'upd.title'],
      [null, 'upd.none.title'],
      [rejectWith('manifest unreachable'), 'upd.checkFail.title'],
    ]) {
      const app = await loadApp({ host: shortcutHost([], { check_update: answer }) });
      app.click('winSettings');
      assert.equal(app.byId('setVersion').textContent, 'v.1.4.10');
      app.click('setCheckUpdate');
      assert.equal(isOpen(app), false);
      await app.settle();
      assert.equal(app.host.commands('check_update').length, 1);
      assert.equal(app.byId('updateModal').hidden, false);
      assert.equal(app.byId('updateTitle').textContent, words(app)[title]);
    }
  });

  test('a switch clicked during a capture ends the capture; closing the screen does too', async () => {
    const app = await loadApp({ host: shortcutHost() });
    app.click('winSettings');
    app.click(keyRow(app, 'mini'));
    app.click(row(app, 'fade'));
    assert.equal(keyRow(app, 'mini').classList.contains('is-capturing'), false);
    assert.equal(keyBox(app, 'mini'), '—');
    app.click(keyRow(app, 'mini'));
    await openByShortcut(app); // recorded, not closing
    assert.ok(isOpen(app));
    app.click(keyRow(app, 'next'));
    app.click('settingsBack');
    assert.equal(keyRow(app, 'next').classList.contains('is-capturing'), false);
    assert.equal(app.storedPrefs().hotkeys.mini, 'Ctrl+Comma');
  });
});
