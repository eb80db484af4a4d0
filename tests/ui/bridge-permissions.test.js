// Every operation the document can send over the bridge must be on the host's permission list,
// or the host refuses it before any command runs. The names are read from the sources, so a new
// command or window operation without its permission line fails here, not on the desktop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { UI_DIR, PERMISSIONS_FILE, readPermissions, isPermitted } from './support/app-harness.js';

// Sent by the settings screen and refused by the host on purpose: it serves no such command.
const SENT_BUT_NOT_PERMITTED = ['command:open_input_permissions'];

function uiSources(dir = UI_DIR) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...uiSources(full));
    else if (/\.m?js$/.test(entry.name)) out.push(full);
  }
  return out;
}

// Each pattern's first group is the call's first argument, which must be a literal name.
const SENDERS = [
  { kind: 'command', where: 'ui/', pattern: /(?<!function )\bhostInvoke\(\s*([^,)]*)/g },
  { kind: 'window', where: 'ui/bridge.js', pattern: /\bwin\(\s*([^,)]*)/g },
  { kind: 'event', where: 'ui/bridge.js', pattern: /\bsend\(\s*'event',\s*([^,)]*)/g },
];

function sentNames() {
  const names = new Set();
  const unnamed = [];
  for (const { kind, where, pattern } of SENDERS) {
    const files = where === 'ui/' ? uiSources() : [path.join(UI_DIR, path.basename(where))];
    for (const file of files) {
      const text = fs.readFileSync(file, 'utf8');
      for (const m of text.matchAll(pattern)) {
        const literal = /^(['"])([a-z_]+)\1$/.exec(m[1].trim());
        if (literal) names.add(`${kind}:${literal[2]}`);
        else unnamed.push(`${path.relative(UI_DIR, file)}: ${m[0]}`);
      }
    }
  }
  return { names: [...names].sort(), unnamed };
}

test('every operation the document sends names itself literally', () => {
  assert.deepEqual(sentNames().unnamed, []);
});

test('every operation the document sends is on the permission list', () => {
  const permissions = readPermissions();
  const { names } = sentNames();
  // The bridge's own operations are always among them.
  for (const must of ['event:listen', 'event:emit', 'window:set_min_size', 'command:stream_proxy_base']) {
    assert.ok(names.includes(must), `${must} found in the sources`);
  }
  const missing = names.filter((n) => {
    if (SENT_BUT_NOT_PERMITTED.includes(n)) return false;
    const [kind, name] = n.split(':');
    return !isPermitted(permissions, kind, name);
  });
  assert.deepEqual(missing, []);
});

test('the operations the host refuses on purpose stay off the permission list', () => {
  const permissions = readPermissions();
  for (const n of SENT_BUT_NOT_PERMITTED) {
    const [kind, name] = n.split(':');
    assert.equal(isPermitted(permissions, kind, name), false, n);
  }
});

// What the host serves, read from its two tables: the commands and the window operations. Every
// event operation is answered by the dispatcher itself; no other kind is served.
function servedByHost() {
  const src = path.resolve(UI_DIR, '../src');
  const read = (file) => fs.readFileSync(path.join(src, file), 'utf8');
  const commands = [...read('host/commands.cpp').matchAll(/\bon_(?:main_thread|main_thread_later|pool)\("([a-z_]+)"/g)].map((m) => m[1]);
  const windowOps = [...read('platform/window_operations.cpp').matchAll(/^\s*\{"([a-z_]+)",/gm)].map((m) => m[1]);
  return (kind, name) =>
    kind === 'event' || (kind === 'command' && commands.includes(name)) || (kind === 'window' && windowOps.includes(name));
}

// The grants above the heading and below it, each as "kind:name".
function permissionSections() {
  const lines = fs.readFileSync(PERMISSIONS_FILE, 'utf8').split('\n');
  const at = lines.findIndex((l) => l.startsWith('# ==== Granted, served by nothing'));
  const grants = (part) => part.map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
  return at < 0 ? { served: grants(lines), unserved: [] } : { served: grants(lines.slice(0, at)), unserved: grants(lines.slice(at)) };
}

test('grants the host serves stand above the "served by nothing" heading, and only those', () => {
  const served = servedByHost();
  const { served: above, unserved: below } = permissionSections();
  assert.ok(below.length > 0, 'the heading is there');
  const isServed = (grant) => {
    const [kind, name] = grant.split(':');
    return served(kind, name);
  };
  assert.deepEqual(above.filter((g) => !isServed(g)), [], 'listed as served but refused by the host');
  assert.deepEqual(below.filter(isServed), [], 'served but listed as served by nothing');
  assert.ok(above.includes('command:set_outer_frame') && above.includes('window:set_size'), 'the tables were read');
});
