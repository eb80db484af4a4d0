// The build installed into a scratch folder, and what a desktop reads back from it: the files,
// the desktop entry, the validators' verdict.
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..', '..');
export const BUILD = path.resolve(process.env.ORVANE_BUILD_DIR || path.join(ROOT, 'build'));

export const APP_ID = 'ru.orvane.desktop';
export const ICON_SIZES = [16, 32, 48, 64, 128, 256];
// Every file an install lays down, relative to its prefix.
export const INSTALLED_FILES = [
  'bin/orvane',
  `share/applications/${APP_ID}.desktop`,
  `share/metainfo/${APP_ID}.metainfo.xml`,
  `share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
  ...ICON_SIZES.map((s) => `share/icons/hicolor/${s}x${s}/apps/${APP_ID}.png`),
  'share/man/man1/orvane.1.gz',
  'share/doc/orvane/copyright',
  'share/doc/orvane/changelog.gz',
].sort();

export function configuredPrefix() {
  const cache = readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8');
  return /^CMAKE_INSTALL_PREFIX:PATH=(.*)$/m.exec(cache)[1];
}

// `cmake --install` of the build folder, into `destdir` (keeping the configured prefix) or
// straight into `prefix`.
export async function cmakeInstall({ destdir, prefix } = {}) {
  const args = ['--install', BUILD];
  if (prefix) args.push('--prefix', prefix);
  const env = { ...process.env };
  if (destdir) env.DESTDIR = destdir;
  else delete env.DESTDIR;
  await run('cmake', args, { env });
}

// Regular files below `dir`, as sorted paths relative to it.
export function filesUnder(dir) {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => !e.isDirectory())
    .map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name)))
    .sort();
}

// The keys of the [Desktop Entry] group.
export function readDesktopEntry(file) {
  const entry = {};
  let inGroup = false;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (/^\[.*\]$/.test(line)) inGroup = line === '[Desktop Entry]';
    const m = inGroup && /^([A-Za-z0-9-]+(?:\[[^\]]+\])?)=(.*)$/.exec(line);
    if (m) entry[m[1]] = m[2];
  }
  return entry;
}

// Runs the desktop-entry and AppStream validators on an installed prefix; resolves with their
// complaints (empty when all pass).
export async function validatorComplaints(prefixDir) {
  const checks = [
    ['desktop-file-validate', [path.join(prefixDir, 'share/applications', `${APP_ID}.desktop`)]],
    ['appstreamcli', ['validate', '--no-net', '--strict',
      path.join(prefixDir, 'share/metainfo', `${APP_ID}.metainfo.xml`)]],
    // The tree check also looks for the desktop file and icon the metadata promises.
    ['appstreamcli', ['validate-tree', '--no-net', '--strict', prefixDir]],
  ];
  const complaints = [];
  for (const [tool, args] of checks) {
    try {
      const { stdout, stderr } = await run(tool, args);
      // desktop-file-validate reports warnings yet exits 0.
      if (tool === 'desktop-file-validate' && (stdout + stderr).trim()) complaints.push(`${tool}: ${stdout}${stderr}`);
    } catch (e) {
      complaints.push(`${tool} ${args[0]}: ${e.stdout}${e.stderr}`);
    }
  }
  return complaints;
}
