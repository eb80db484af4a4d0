import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { JSDOM, VirtualConsole } from 'jsdom';
import { UI_DIR } from './support/app-harness.js';

const html = fs.readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');
const doc = new JSDOM(html).window.document;
const $ = (sel) => doc.querySelector(sel);

describe('the document', () => {
  test('the head carries the fixed identity', () => {
    assert.equal(doc.documentElement.lang, 'ru');
    assert.equal($('meta[charset]').getAttribute('charset').toLowerCase(), 'utf-8');
    assert.equal($('meta[name="viewport"]').content, 'width=device-width, initial-scale=1, viewport-fit=cover');
    assert.equal($('meta[name="theme-color"]').content, '#0A0A0A');
    assert.equal($('meta[name="description"]').content, 'ORVANE — six radio streams.');
    assert.equal(doc.title, 'ORVANE');
    assert.equal($('link[rel="icon"]').getAttribute('href'), 'icon.svg');
  });

  test('the body holds its parts in order and ends with the six scripts in load order', () => {
    const parts = Array.from(doc.body.children)
      .filter((el) => el.tagName !== 'SCRIPT')
      .map((el) => `${el.id}/${el.className}`);
    assert.deepEqual(parts, [
      'titlebar/titlebar',
      'miniPlayer/mini',
      'miniVol/mini-vol',
      'volPopover/volpop',
      'list/screen list',
      'player/screen player',
      'recent/screen recent',
      'settings/screen settings',
      'toast/toast',
      'audio/',
      'updateModal/quit-modal',
      'quitModal/quit-modal',
    ]);
    const scripts = Array.from(doc.body.children).slice(-6);
    assert.deepEqual(scripts.map((s) => s.getAttribute('src')), [
      'i18n.js', 'loudness.js', 'color.js', 'os-cover.js', 'screen-clamp.js', 'app.js',
    ]);
    assert.equal(doc.querySelectorAll('script:not([src])').length, 0, 'no inline script');
  });

  test('element ids are unique', () => {
    const ids = Array.from(doc.querySelectorAll('[id]')).map((el) => el.id);
    assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), []);
  });

  test('what starts hidden is hidden, and the rest starts in its documented state', () => {
    for (const id of ['volPopover', 'pCover', 'updateModal', 'quitModal', 'setMediaHint', 'setMediaGrant', 'recentEmpty']) {
      assert.equal(doc.getElementById(id).hidden, true, id);
    }
    assert.equal(doc.getElementById('list').children.length, 0);
    assert.equal(doc.getElementById('pTrack').textContent, '\u00a0');
    assert.equal(doc.getElementById('audio').getAttribute('preload'), 'none');
    assert.equal(doc.getElementById('toast').getAttribute('aria-live'), 'polite');
  });

  test('the player header holds its tools in order, with their starting marks', () => {
    const tools = Array.from(doc.querySelectorAll('#player .player__tools > button'));
    assert.deepEqual(tools.map((b) => b.id), ['pVolume', 'pSettings', 'pRepaint', 'pCoverMatch', 'pShareNodl', 'pShare']);
    for (const b of tools) assert.ok(b.classList.contains('iconbtn') && b.classList.contains('player__repaint'), b.id);
    const cover = doc.getElementById('pCoverMatch');
    assert.ok(cover.classList.contains('is-struck'));
    assert.equal(cover.getAttribute('aria-pressed'), 'false');
    const lock = doc.getElementById('pShareNodl');
    assert.ok(lock.classList.contains('is-on'));
    assert.equal(lock.getAttribute('aria-pressed'), 'true');
    assert.ok(doc.querySelector('#playBtn #playIcon'));
    // The play button between the two tools of the listening session.
    const transport = Array.from(doc.querySelectorAll('#player .player__center .player__transport > button'));
    assert.deepEqual(transport.map((b) => b.id), ['pRecent', 'playBtn', 'pSleep']);
    for (const b of [transport[0], transport[2]]) assert.ok(b.classList.contains('iconbtn') && b.classList.contains('player__repaint'), b.id);
    assert.equal(doc.getElementById('pSleep').getAttribute('aria-pressed'), 'false');
    assert.equal(doc.getElementById('pRecent').getAttribute('aria-expanded'), 'false');
    assert.ok(doc.querySelector('#miniPlay #miniPlayIcon'));
  });

  test('the settings screen lists its rows in screen order', () => {
    const rows = Array.from(doc.querySelectorAll('#settings [data-pref], #settings [data-hotkey], #setLang [data-lang], #loudLabSwitch [data-loud-lab]'))
      .map((el) => el.dataset.pref || (el.dataset.hotkey && `key:${el.dataset.hotkey}`) || (el.dataset.lang && `lang:${el.dataset.lang}`) || `lab:${el.dataset.loudLab}`);
    assert.deepEqual(rows, [
      'fade', 'lab:flat', 'lab:dry', 'lab:trim6', 'lab:trim8', 'lab:agc', 'coverColors', 'notifyTrack', 'autostart', 'resumeStation',
      'autoplay', 'startMini', 'alwaysOnTop', 'closeToTray', 'confirmQuit', 'miniTrack', 'miniDark',
      'key:toggle', 'key:prev', 'key:next', 'key:mini', 'mediaKeys', 'osCover', 'lang:ru', 'lang:en',
      'randomColors', 'autoUpdate',
    ]);
    for (const row of doc.querySelectorAll('#settings [data-pref]')) {
      assert.equal(row.getAttribute('role'), 'switch');
      assert.ok(row.querySelector('.set-row__label') && row.querySelector('.set-switch'), row.dataset.pref);
    }
    for (const id of ['settingsBack', 'loudLab', 'loudLabHint', 'loudLabMeter', 'setRepaint', 'setPalette', 'setCheckUpdate', 'setVersion']) {
      assert.ok(doc.getElementById(id), id);
    }
  });

  test('both volume rails are sliders that never start a window drag', () => {
    const rails = Array.from(doc.querySelectorAll('[data-vol-track]'));
    assert.equal(rails.length, 2);
    for (const r of rails) {
      assert.equal(r.getAttribute('role'), 'slider');
      assert.equal(r.getAttribute('tabindex'), '-1');
      assert.ok(r.hasAttribute('data-no-drag'));
      assert.ok(r.querySelector('[data-vol-fill]'));
    }
    assert.equal(doc.getElementById('miniVolTrack'), rails[0]);
  });

  test('the dialogs carry their cancel markers and labelled cards', () => {
    assert.equal(doc.querySelectorAll('#quitModal [data-quit-cancel]').length, 2);
    assert.equal(doc.querySelectorAll('#updateModal [data-update-later]').length, 2);
    assert.equal($('#quitModal [role="dialog"]').getAttribute('aria-labelledby'), 'quitTitle');
    assert.equal($('#updateModal [role="dialog"]').getAttribute('aria-labelledby'), 'updateTitle');
  });
});

test('the style sheet parses without dropping a rule, and the hidden attribute beats any class', () => {
  const css = fs.readFileSync(path.join(UI_DIR, 'styles.css'), 'utf8');
  const errors = [];
  const vc = new VirtualConsole();
  vc.on('jsdomError', (e) => errors.push(e.message));
  const { window } = new JSDOM(
    `<style>${css}</style><div id="q" class="quit-modal" hidden></div><div id="p" class="player is-visible"></div>`,
    { virtualConsole: vc },
  );
  assert.deepEqual(errors, []);
  const topLevelBlocks = css.replace(/\/\*[\s\S]*?\*\//g, '').match(/^[^\s}][^{]*\{/gm).length;
  assert.equal(window.document.styleSheets[0].cssRules.length, topLevelBlocks);
  assert.equal(window.getComputedStyle(window.document.getElementById('q')).display, 'none');
  assert.equal(window.getComputedStyle(window.document.getElementById('p')).visibility, 'visible');
});

test('the icon is a dark square with the lime play triangle', () => {
  const svg = fs.readFileSync(path.join(UI_DIR, 'icon.svg'), 'utf8');
  const icon = new JSDOM(svg, { contentType: 'image/svg+xml' }).window.document.documentElement;
  assert.equal(icon.getAttribute('viewBox'), '0 0 512 512');
  const rect = icon.querySelector('rect');
  assert.deepEqual([rect.getAttribute('width'), rect.getAttribute('height'), rect.getAttribute('fill')], ['512', '512', '#0A0A0A']);
  const tri = icon.querySelector('path');
  assert.equal(tri.getAttribute('fill'), '#C6F000');
  const points = tri.getAttribute('d').match(/\d+/g).map(Number);
  assert.deepEqual(points, [205, 170, 205, 342, 350, 256]);
});
