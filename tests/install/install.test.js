// Installing the player as a desktop application: the tree `cmake --install` lays down, what the
// desktop's launchers and software centres read from it, and the Debian package built from it.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import {
  mkdirSync, readFileSync, readdirSync, writeFileSync, accessSync, constants,
} from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  ROOT, BUILD, APP_ID, ICON_SIZES, INSTALLED_FILES, configuredPrefix, cmakeInstall, filesUnder,
  readDesktopEntry, validatorComplaints,
} from './support/installed-tree.js';
import { makeTempFolder, removeFolder } from '../support/temp-folder.js';

const run = promisify(execFile);

async function dynamicSection(binary) {
  return (await run('readelf', ['--dynamic', '--wide', binary])).stdout;
}

// The program as started from a console with no desktop: no display of any kind, no session
// bus, a temporary folder of its own. Resolves with its exit status and what it printed.
async function runOnConsole(program, args, tmp) {
  const env = { ...process.env, TMPDIR: tmp };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR', 'DBUS_SESSION_BUS_ADDRESS']) {
    delete env[name];
  }
  try {
    const { stdout, stderr } = await run(program, args, { env, timeout: 20000 });
    return { code: 0, stdout, stderr };
  } catch (e) {
    if (typeof e.code !== 'number') throw e;
    return { code: e.code, stdout: e.stdout, stderr: e.stderr };
  }
}

// The options `--help` lists, as "-h, --help" pairs.
function helpOptions(text) {
  return [...text.matchAll(/^ {2}(-\w, --[\w-]+) /gm)].map((m) => m[1]);
}

describe('cmake --install into a scratch DESTDIR', { timeout: 120000 }, () => {
  let destdir;
  let prefixDir;
  const installed = (rel) => path.join(prefixDir, rel);

  before(async () => {
    destdir = makeTempFolder('install');
    await cmakeInstall({ destdir });
    prefixDir = path.join(destdir, configuredPrefix());
  });
  after(() => removeFolder(destdir));

  test('lays down the shipped program, its desktop file, metadata, theme icons, manual page, copyright and changelog under the prefix, and nothing else', async () => {
    const prefixRel = path.relative(destdir, prefixDir);
    assert.deepEqual(filesUnder(destdir), INSTALLED_FILES.map((f) => path.join(prefixRel, f)));
    // The shipped build, not the demo one, and nothing that points back into the build folder.
    assert.ok(readFileSync(installed('bin/orvane')).equals(readFileSync(path.join(BUILD, 'orvane'))),
      'bin/orvane is not the shipped build');
    assert.doesNotMatch(await dynamicSection(installed('bin/orvane')), /RPATH|RUNPATH/);
  });

  test('answers --version and --help on a console with no display, taking no lock and leaving no file', async () => {
    const program = installed('bin/orvane');
    const tmp = path.join(destdir, 'console-tmp');
    mkdirSync(tmp);
    assert.deepEqual(await runOnConsole(program, ['--version'], tmp),
      { code: 0, stdout: 'orvane 1.4.10\n', stderr: '' });
    const help = await runOnConsole(program, ['--help'], tmp);
    assert.deepEqual([help.code, help.stderr], [0, '']);
    assert.match(help.stdout, /^Usage: orvane \[OPTION\]\n/);
    assert.deepEqual(helpOptions(help.stdout), ['-h, --help', '-V, --version']);
    assert.deepEqual(readdirSync(tmp), []);
    // The same console really has no display: without an option the program cannot start.
    const plain = await runOnConsole(program, [], tmp);
    assert.equal(plain.code, 1);
    assert.match(plain.stderr, /cannot open the display/);
  });

  test('refuses a wrong command line in one line on standard error, with status 2', async () => {
    const tmp = path.join(destdir, 'console-tmp-refused');
    mkdirSync(tmp);
    for (const args of [['--frobnicate'], ['-x'], ['--version=2'], ['song.mp3'], ['--help', '--nope']]) {
      const answer = await runOnConsole(installed('bin/orvane'), args, tmp);
      assert.equal(answer.code, 2, args.join(' '));
      assert.equal(answer.stdout, '', args.join(' '));
      assert.match(answer.stderr, /^orvane: [^\n]*; try 'orvane --help'\n$/, args.join(' '));
    }
    assert.deepEqual(readdirSync(tmp), []);
  });

  test('the manual page renders without warnings and describes exactly the options --help lists', async () => {
    const env = { ...process.env, LC_ALL: 'C', MANWIDTH: '200' };
    const { stdout: page, stderr } = await run('man', ['--warnings', '-l',
      installed('share/man/man1/orvane.1.gz')], { env });
    assert.equal(stderr, '');
    const sections = {};
    let current = null;
    for (const line of page.split('\n')) {
      if (/^[A-Z][A-Z ]+$/.test(line)) sections[current = line] = [];
      else if (current) sections[current].push(line);
    }
    assert.match(sections.NAME.join(' ').trim(), /^orvane - \S/);
    const listed = sections.OPTIONS.map((l) => /^\s+(-\w, --[\w-]+)\s*$/.exec(l)?.[1]).filter(Boolean);
    const { stdout: help } = await run(installed('bin/orvane'), ['--help']);
    assert.deepEqual(listed, helpOptions(help));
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
    dir = makeTempFolder('deb');
    await run('cpack', ['--config', path.join(BUILD, 'CPackConfig.cmake'), '-G', 'DEB', '-B', dir],
      { cwd: BUILD, maxBuffer: 16 << 20 });
    deb = path.join(dir, filesUnder(dir).find((f) => /^orvane_.*\.deb$/.test(f)));
  });
  after(() => removeFolder(dir));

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

  test('passes lintian with no error and no warning', async () => {
    let out;
    try {
      out = (await run('lintian', ['--fail-on', 'error,warning', deb], { maxBuffer: 16 << 20 })).stdout;
    } catch (e) {
      out = `${e.stdout}${e.stderr}`;
      assert.fail(`lintian failed:\n${out}`);
    }
    assert.deepEqual(out.split('\n').filter((l) => /^[EW]: /.test(l)), []);
  });

  test('carries a changelog whose newest entry is this package\'s version', async () => {
    const unpacked = path.join(dir, 'changelog');
    await run('dpkg-deb', ['-x', deb, unpacked]);
    const text = (await run('gzip', ['-dc', path.join(unpacked, 'usr/share/doc/orvane/changelog.gz')])).stdout;
    const plain = path.join(dir, 'changelog.txt');
    writeFileSync(plain, text);
    const { stdout } = await run('dpkg-parsechangelog', ['-l', plain, '-S', 'Version']);
    assert.equal(stdout.trim(), await field('Version'));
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
