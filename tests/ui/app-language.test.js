import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './support/app-harness.js';

const keyed = (doc) => Array.from(doc.querySelectorAll('[data-i18n], [data-i18n-title], [data-i18n-aria]'));

// The wording that every keyed element should carry in a language.
function assertWholeDocumentIn(app, lang) {
  const dict = app.window.ORVN_I18N.DICT[lang];
  for (const el of keyed(app.document)) {
    const k = el.getAttribute('data-i18n');
    if (k) assert.equal(el.textContent, dict[k], `text of ${k}`);
    const tk = el.getAttribute('data-i18n-title');
    if (tk) assert.equal(el.getAttribute('title'), dict[tk], `title of ${tk}`);
    const ak = el.getAttribute('data-i18n-aria');
    if (ak) assert.equal(el.getAttribute('aria-label'), dict[ak], `label of ${ak}`);
  }
  assert.equal(app.document.documentElement.lang, lang);
}

const langButton = (app, lang) => app.document.querySelector(`#setLang [data-lang="${lang}"]`);

describe('the language at load', () => {
  const cases = [
    { name: 'a first run on a German-then-Russian system speaks Russian', languages: ['de-DE', 'ru-RU'], want: 'ru' },
    { name: 'a first run on an English system speaks English', languages: ['en-US'], want: 'en' },
    { name: 'a stored choice beats the system', languages: ['ru-RU'], prefs: { lang: 'en' }, want: 'en' },
    { name: 'a stored unknown language gives Russian, not the system language', languages: ['en-US'], prefs: { lang: 'fr' }, want: 'ru' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const app = await loadApp({ languages: c.languages, prefs: c.prefs });
      assertWholeDocumentIn(app, c.want);
      assert.equal(langButton(app, c.want).getAttribute('aria-checked'), 'true');
      assert.deepEqual(app.errors(), []);
    });
  }

  test('a first run keeps following the system: writes made meanwhile store no language', async () => {
    const app = await loadApp({ languages: ['en-US'] });
    app.click(app.document.querySelector('.band[data-sid="2"]'));
    await app.clock.advance(300);
    const stored = app.storedPrefs();
    assert.equal(stored.lastStation, 2);
    assert.equal(stored.lang, null);
  });
});

describe('switching the language at run time', () => {
  test('every keyed element is retitled at once, tooltips and names included, and "en" is stored', async () => {
    const app = await loadApp({ languages: ['ru-RU'] });
    assertWholeDocumentIn(app, 'ru');
    app.click(langButton(app, 'en'));
    assertWholeDocumentIn(app, 'en');
    assert.equal(app.storedPrefs().lang, 'en');
    assert.equal(langButton(app, 'en').getAttribute('aria-checked'), 'true');
    assert.equal(langButton(app, 'ru').getAttribute('aria-checked'), 'false');

    app.click(langButton(app, 'ru'));
    assertWholeDocumentIn(app, 'ru');
    assert.equal(app.storedPrefs().lang, 'ru');
  });

  test('without the wording module the markup keeps its Russian text and the app still runs', async () => {
    const app = await loadApp({ languages: ['en-US'], scripts: [] });
    assert.equal(app.window.ORVN_I18N, undefined);
    assert.equal(app.byId('quitTitle').textContent, 'Закрыть ORVANE?');
    assert.equal(app.document.documentElement.lang, 'ru');
    app.click(langButton(app, 'en'));
    assert.equal(app.byId('quitTitle').textContent, 'Закрыть ORVANE?');
    assert.equal(app.storedPrefs(), null);
    assert.equal(app.document.querySelectorAll('.band').length, 6);
    assert.deepEqual(app.errors(), []);
  });
});
