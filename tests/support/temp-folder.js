// A test's own folder under the system's temporary one (orvane-<what>-XXXXXX), and its removal
// with everything in it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export function makeTempFolder(what) {
  return mkdtempSync(path.join(tmpdir(), `orvane-${what}-`));
}

// Nothing to remove (a set-up that failed before making it) is not an error.
export function removeFolder(dir) {
  if (dir) rmSync(dir, { recursive: true, force: true });
}

// fn(dir) with a fresh folder, removed however fn ends; answers what fn answers.
export async function withTempFolder(what, fn) {
  const dir = makeTempFolder(what);
  try {
    return await fn(dir);
  } finally {
    removeFolder(dir);
  }
}
