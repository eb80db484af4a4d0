// The program as a listener gets it: installed into a prefix, started the way its desktop file
// says, found by the desktop under the names and icon that file gives.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { realpathSync } from 'node:fs';
import path from 'node:path';
import { startDesktop, launchPlayer, findWindow } from './support/desktop.js';
import {
  APP_ID, ICON_SIZES, cmakeInstall, readDesktopEntry,
} from '../install/support/installed-tree.js';

describe('the installed program on a desktop', { timeout: 180000 }, () => {
  let desktop;
  let prefix;
  let player;

  before(async () => {
    desktop = await startDesktop();
    prefix = path.join(desktop.dir, 'prefix');
    await cmakeInstall({ prefix });
  });
  after(async () => {
    await player?.stop();
    await desktop?.close();
  });

  test('starts from the prefix through its desktop file, with the window class and theme icon the file names', async () => {
    const desktopFile = path.join(prefix, 'share/applications', `${APP_ID}.desktop`);
    const entry = readDesktopEntry(desktopFile);
    // What a launcher sees: the prefix's programs on the path, its data among the data folders.
    const env = {
      PATH: `${path.join(prefix, 'bin')}:${process.env.PATH}`,
      XDG_DATA_DIRS: `${path.join(prefix, 'share')}:/usr/share`,
    };
    const { stdout } = await desktop.cmd('sh', ['-c', 'PATH="$1" command -v "$2"', 'sh', env.PATH,
      entry.Exec.split(' ')[0]]);
    const program = stdout.trim();
    assert.equal(program, path.join(prefix, 'bin/orvane'));

    player = launchPlayer(desktop, { binary: program, extraEnv: env });
    const id = await findWindow(desktop);
    assert.equal(realpathSync(`/proc/${player.child.pid}/exe`), realpathSync(program));

    const prop = async (name) => (await desktop.cmd('xprop', ['-id', id, '-notype', name])).stdout;
    const wmClass = [...(await prop('WM_CLASS')).matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    assert.deepEqual(wmClass, [entry.StartupWMClass, entry.StartupWMClass]);
    assert.match(await prop('_GTK_APPLICATION_ID'), new RegExp(`= "${path.basename(desktopFile, '.desktop')}"`));

    // Found in the installed theme, the icon comes at several of the installed sizes (GDK passes
    // on the smaller ones); the build's own fallback is one 32 × 32 image.
    const sizes = [...(await prop('_NET_WM_ICON')).matchAll(/Icon \((\d+) x (\d+)\)/g)]
      .map((m) => { assert.equal(m[1], m[2]); return Number(m[1]); });
    assert.ok(new Set(sizes).size > 1 && sizes.every((s) => ICON_SIZES.includes(s)),
      `window icon sizes ${sizes.join(', ')}`);
    assert.equal(entry.Icon, APP_ID);
  });
});
