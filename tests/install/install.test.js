// Installing the player as a desktop application: the tree `cmake --install` lays down, what the
// desktop's launchers and software centres read from it, and the Debian package built from it.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  ROOT, BUILD, APP_ID, ICON_SIZES, INSTALLED_FILES, configuredPrefix, cmakeInstall, filesUnder,
  readDesktopEntry, validatorComplaints,
} from './support/installed-tree.js';

const run = promisify(execFile);

async function dynamicSection(binary) {
  return (await run('readelf', ['--dynamic', '--wide', binary])).stdout;
}

describe('cmake --install into a scratch DESTDIR', { timeout: 120000 }, () => {
  let destdir;
  let prefixDir;
  const installed = (rel) => path.join(prefixDir, rel);

  before(async () => {
    destdir = mkdtempSync(path.join(tmpdir(), 'orvane-install-'));
    await cmakeInstall({ destdir });
    prefixDir = path.join(destdir, configuredPrefix());
  });
  after(() => rmSync(destdir, { recursive: true, force: true }));

  test('lays down the shipped program, its desktop file, metadata and theme icons under the prefix, and nothing else', async () => {
    const prefixRel = path.relative(destdir, prefixDir);
    assert.deepEqual(filesUnder(destdir), INSTALLED_FILES.map((f) => path.join(prefixRel, f)));
    // The shipped build, not the demo one, and nothing that points back into the build folder.
    assert.ok(readFileSync(installed('bin/orvane')).equals(readFileSync(path.join(BUILD, 'orvane'))),
      'bin/orvane is not the shipped build');
    assert.doesNotMatch(await dynamicSection(installed('bin/orvane')), /RPATH|RUNPATH/);
  });

  test('theme icons are the document\'s icon, the bitmaps rendered at their folder\'s size', async () => {
    assert.ok(readFileSync(installed(`share/icons/hicolor/scalable/apps/${APP_ID}.svg`))
      .equals(readFileSync(path.join(ROOT, 'ui/icon.svg'))));
    for (const size of ICON_SIZES) {
      const png = installed(`share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`);
      const c = Math.floor(size / 2);
      // A corner shows the dark ground, the middle the play triangle.
      const { stdout } = await run('convert', [png, '-format',
        `%w %h %[hex:u.p{0,0}] %[hex:u.p{${c},${c}}]`, 'info:']);
      const [w, h, corner, middle] = stdout.trim().split(' ');
      assert.deepEqual([+w, +h, corner.slice(0, 6), middle.slice(0, 6)],
        [size, size, '0A0A0A', 'C6F000'], `${size} × ${size} icon`);
    }
  });

  test('the desktop file and the AppStream metadata pass their validators', async () => {
    assert.deepEqual(await validatorComplaints(prefixDir), []);
  });

  test('the desktop file starts the installed program under its name, icon, class and categories', () => {
    const entry = readDesktopEntry(installed(`share/applications/${APP_ID}.desktop`));
    const expected = {
      Type: 'Application',
      Name: 'ORVANE',
      Exec: 'orvane',
      Icon: APP_ID,
      Terminal: 'false',
      Categories: 'AudioVideo;Audio;Player;',
      // The window reports this class (checked end to end); the desktop groups windows by it.
      StartupWMClass: APP_ID,
    };
    for (const [key, value] of Object.entries(expected)) assert.equal(entry[key], value, key);
    assert.match(entry.Comment, /^[ -~]+$/, 'English comment');
    assert.match(entry['Comment[ru]'], /[а-яё]/i, 'Russian comment');
    accessSync(installed(path.join('bin', entry.Exec.split(' ')[0])), constants.X_OK);
  });

  test('the metadata names the desktop file, this release, a content rating and web screenshots', () => {
    const xml = readFileSync(installed(`share/metainfo/${APP_ID}.metainfo.xml`), 'utf8');
    assert.match(xml, new RegExp(`<id>${APP_ID}</id>`));
    assert.match(xml, new RegExp(`<launchable type="desktop-id">${APP_ID}\\.desktop</launchable>`));
    assert.match(xml, /<release version="1\.4\.10" date="\d{4}-\d{2}-\d{2}"\s*\/>/);
    assert.match(xml, /<content_rating type="oars-1\.1"\s*\/>/);
    const images = [...xml.matchAll(/<image>([^<]*)<\/image>/g)].map((m) => m[1]);
    assert.ok(images.length > 0, 'no screenshots');
    for (const url of images) assert.match(url, /^https:\/\/[^/]+\/\S+$/);
  });
});

describe('the Debian package', { timeout: 300000 }, () => {
  let dir;
  let deb;
  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'orvane-deb-'));
    await run('cpack', ['--config', path.join(BUILD, 'CPackConfig.cmake'), '-G', 'DEB', '-B', dir],
      { cwd: BUILD, maxBuffer: 16 << 20 });
    deb = path.join(dir, filesUnder(dir).find((f) => /^orvane_.*\.deb$/.test(f)));
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  const field = async (name) => (await run('dpkg-deb', ['--field', deb, name])).stdout.trim();

  test('is the orvane package of this version for this machine', async () => {
    const arch = (await run('dpkg', ['--print-architecture'])).stdout.trim();
    assert.deepEqual([await field('Package'), await field('Version'), await field('Architecture')],
      ['orvane', '1.4.10', arch]);
  });

  test('depends on the package of every shared library the program links', async () => {
    const depends = (await field('Depends')).split(',').map((d) => d.trim().split(' ')[0]);
    const unpacked = path.join(dir, 'root');
    await run('dpkg-deb', ['-x', deb, unpacked]);
    const program = path.join(unpacked, 'usr/bin/orvane');
    const needed = [...(await dynamicSection(program)).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)]
      .map((m) => m[1]);
    assert.ok(needed.includes('libwebkit2gtk-4.1.so.0'), `links ${needed.join(' ')}`);
    const multiarch = (await run('dpkg-architecture', ['-qDEB_HOST_MULTIARCH'])).stdout.trim();
    // One search for all of them: dpkg reads its whole file database per call.
    const { stdout } = await run('dpkg', ['--search', ...needed.map((n) => `*/${multiarch}/${n}`)]);
    const owners = {};
    for (const line of stdout.trim().split('\n')) {
      const [packages, file] = line.split(': ');
      owners[path.basename(file)] = packages.split(', ').map((p) => p.split(':')[0]);
    }
    for (const soname of needed) {
      const from = owners[soname] || [];
      assert.ok(from.some((o) => depends.includes(o)),
        `${soname} (from ${from.join(', ') || 'no package'}) not in Depends: ${depends.join(', ')}`);
    }
  });

  test('holds exactly the installed tree under /usr, which passes the validators', async () => {
    const { stdout } = await run('dpkg-deb', ['--contents', deb]);
    const files = stdout.trim().split('\n').filter((l) => !l.startsWith('d'))
      .map((l) => l.split(/\s+/).pop().replace(/^\.\//, '')).sort();
    assert.deepEqual(files, INSTALLED_FILES.map((f) => `usr/${f}`));
    const unpacked = path.join(dir, 'tree');
    await run('dpkg-deb', ['-x', deb, unpacked]);
    assert.deepEqual(await validatorComplaints(path.join(unpacked, 'usr')), []);
  });
});
