import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { JSDOM } from 'jsdom';
import { UI_DIR, classicSource, runClassicScript } from './support/classic-script.js';

const html = fs.readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');

// The wording module alone, in a document, with the system languages given.
function wordingIn({ languages = ['ru-RU'], language, markup = html } = {}) {
  const dom = new JSDOM(markup, { runScripts: 'outside-only', url: 'http://orvane.localhost/' });
  const nav = dom.window.navigator;
  Object.defineProperty(nav, 'languages', { get: () => languages });
  Object.defineProperty(nav, 'language', { get: () => (language !== undefined ? language : languages[0]) });
  runClassicScript(dom.window, 'i18n.js');
  return { window: dom.window, I18N: dom.window.ORVN_I18N };
}

const keyedElements = (doc) =>
  Array.from(doc.querySelectorAll('[data-i18n], [data-i18n-title], [data-i18n-aria]'));

describe('the wording tables', () => {
  const { I18N, window } = wordingIn();

  // The 105 keys of the interface, plus the media-key hint that is true on a desktop other
  // than macOS, its wording for a Wayland session, the close-to-tray row's hint for a desktop
  // without a tray host, the track-notification switch with its hint, and the 12 of the recently
  // played sheet and the sleep timer.
  test('both languages hold the same 122 keys in the same order', () => {
    const ru = Object.keys(I18N.DICT.ru);
    assert.equal(ru.length, 122);
    assert.ok(ru.includes('set.mediaHintWayland'));
    assert.ok(ru.includes('set.mediaHintDesktop'));
    assert.ok(ru.includes('set.closeToTrayNoHost'));
    assert.ok(ru.includes('set.notifyTrack') && ru.includes('set.notifyTrackHint'));
    assert.deepEqual(Object.keys(I18N.DICT.en), ru);
    for (const lang of I18N.langs) {
      for (const [key, text] of Object.entries(I18N.DICT[lang])) {
        assert.ok(typeof text === 'string' && text.trim() !== '', `${lang} ${key} is empty`);
      }
    }
  });

  test('every key the markup uses exists, and the markup text is the Russian wording', () => {
    const els = keyedElements(window.document);
    assert.ok(els.length > 60);
    for (const el of els) {
      const key = el.getAttribute('data-i18n');
      if (key !== null) {
        assert.ok(key in I18N.DICT.ru, `unknown key ${key}`);
        assert.equal(el.textContent, I18N.DICT.ru[key], `markup text of ${key}`);
      }
      for (const [attr, target] of [['data-i18n-title', 'title'], ['data-i18n-aria', 'aria-label']]) {
        const k = el.getAttribute(attr);
        if (k === null) continue;
        assert.ok(k in I18N.DICT.ru, `unknown key ${k}`);
        assert.equal(el.getAttribute(target), I18N.DICT.ru[k], `${target} of ${k}`);
      }
    }
  });

  test('languages are offered as ru, en and the tables cannot be changed', () => {
    assert.deepEqual(Array.from(I18N.langs), ['ru', 'en']);
    assert.throws(() => {
      I18N.DICT.ru['quit.title'] = 'x';
    }, TypeError);
    assert.equal(I18N.lang, 'ru');
  });
});

describe('choosing a language', () => {
  const cases = [
    { languages: ['de-DE', 'ru-RU'], want: 'ru', why: 'Russian anywhere in the list wins' },
    { languages: ['en-US', 'ru'], want: 'ru', why: 'English first, Russian second' },
    { languages: ['RU'], want: 'ru', why: 'letter case is ignored' },
    { languages: ['en-US', 'de'], want: 'en', why: 'no Russian at all' },
    { languages: [], language: 'ru-UA', want: 'ru', why: 'an empty list falls back to the single language' },
    { languages: [], language: 'fr-FR', want: 'en', why: 'the single language is not Russian' },
    { languages: [], language: '', want: 'ru', why: 'no language at all' },
  ];
  for (const c of cases) {
    test(`detect: ${c.why}`, () => {
      const { I18N } = wordingIn({ languages: c.languages, language: c.language });
      assert.equal(I18N.detect(), c.want);
    });
  }

  test('normalize keeps a known language and turns anything else into ru', () => {
    const { I18N } = wordingIn();
    const table = [['ru', 'ru'], ['en', 'en'], ['fr', 'ru'], ['EN', 'ru'], [null, 'ru'], [undefined, 'ru'], [1, 'ru']];
    for (const [input, want] of table) assert.equal(I18N.normalize(input), want, String(input));
  });
});

describe('lookups', () => {
  test('placeholders are filled with the values given', () => {
    const { I18N } = wordingIn();
    I18N.setLang('en');
    assert.equal(I18N.t('player.repaintFor', { name: 'LUMA' }), 'New colour for LUMA');
    assert.equal(I18N.t('upd.none.text', { v: '1.4.10' }), 'You are on the latest version (v.1.4.10).');
    assert.equal(I18N.t('upd.textVersion', {}), 'Version {v} is ready to install. Update now?');
    assert.equal(I18N.t('player.repaintFor', { name: '<b>{name}</b>' }), 'New colour for <b>{name}</b>');
  });

  test('a key that no table has comes back as the key itself', () => {
    const { I18N } = wordingIn();
    I18N.setLang('en');
    assert.equal(I18N.t('no.such.key'), 'no.such.key');
  });
});

describe('filling the markup', () => {
  test('setLang retitles every keyed element, sets the root language and reports it', () => {
    const { I18N, window } = wordingIn();
    assert.equal(I18N.setLang('en'), 'en');
    assert.equal(I18N.lang, 'en');
    assert.equal(window.document.documentElement.lang, 'en');
    const quitTitle = window.document.getElementById('quitTitle');
    assert.equal(quitTitle.textContent, 'Quit ORVANE?');
    for (const el of keyedElements(window.document)) {
      const k = el.getAttribute('data-i18n');
      if (k) assert.equal(el.textContent, I18N.DICT.en[k]);
      const tk = el.getAttribute('data-i18n-title');
      if (tk) assert.equal(el.getAttribute('title'), I18N.DICT.en[tk]);
      const ak = el.getAttribute('data-i18n-aria');
      if (ak) assert.equal(el.getAttribute('aria-label'), I18N.DICT.en[ak]);
    }
    assert.equal(I18N.setLang('de'), 'ru');
    assert.equal(quitTitle.textContent, 'Закрыть ORVANE?');
  });

  test('applyDom with a root fills only that subtree, the root included', () => {
    const markup = '<div id="a" data-i18n="quit.cancel">x</div><div id="b" data-i18n="quit.cancel">x</div>';
    const { I18N, window } = wordingIn({ markup: `<body>${markup}</body>` });
    I18N.setLang('en');
    const a = window.document.getElementById('a');
    const b = window.document.getElementById('b');
    a.textContent = 'x';
    b.textContent = 'x';
    I18N.applyDom(b);
    assert.equal(b.textContent, 'Cancel');
    assert.equal(a.textContent, 'x');
  });
});

test('the module also exports itself where a CommonJS module object exists', () => {
  const sandbox = { module: { exports: {} }, navigator: { languages: ['en-GB'] } };
  // No window at all: the global lands on the context's own.
  vm.runInNewContext(classicSource('i18n.js'), sandbox);
  assert.equal(typeof sandbox.module.exports.t, 'function');
  assert.equal(sandbox.module.exports, sandbox.ORVN_I18N);
  assert.equal(sandbox.module.exports.detect(), 'en');
  assert.equal(sandbox.module.exports.t('quit.cancel'), 'Отмена');
});
