// The host's folders form layers: each may include its own headers and those of lower layers,
// never a higher one, so a toolkit-free piece never drags the program above it into a test.
// HACKING.md states the same order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '../../src');

const LAYERS = [
  ['core'],
  ['net', 'shortcuts', 'window'],
  ['media', 'login', 'update'],
  ['host'],
  ['platform'],
];
const levelOf = new Map(LAYERS.flatMap((folders, level) => folders.map((f) => [f, level])));

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.(cpp|hpp|h|mm)$/.test(e.name))
    .map((e) => path.join(e.parentPath ?? e.path, e.name));
}

export function layerViolations(files) {
  const found = [];
  for (const { file, text } of files) {
    const folder = path.relative(root, file).split(path.sep)[0];
    const level = levelOf.get(folder);
    if (level === undefined) continue;
    for (const [, included] of text.matchAll(/^\s*#\s*include\s+"([a-z_]+)\//gm)) {
      const target = levelOf.get(included);
      if (target === undefined) continue;
      if (included !== folder && target >= level) found.push(`${path.relative(root, file)} includes ${included}/`);
    }
  }
  return found;
}

test('no source folder includes a folder of its own layer or above', () => {
  const files = sources(root).map((file) => ({ file, text: readFileSync(file, 'utf8') }));
  assert.ok(files.length > 50, 'the sources were found');
  assert.deepEqual(layerViolations(files), []);
});

test('the layer check sees an include that reaches up or sideways', () => {
  const at = (rel) => path.join(root, rel);
  const files = [
    { file: at('window/outer_frame.hpp'), text: '#include "host/command_args.hpp"\n' },
    { file: at('media/cover_file.cpp'), text: '#include "update/version.hpp"\n#include "net/http_client.hpp"\n' },
    { file: at('core/result.hpp'), text: '  #  include "core/unique_fd.hpp"\n' },
  ];
  assert.deepEqual(layerViolations(files), ['window/outer_frame.hpp includes host/', 'media/cover_file.cpp includes update/']);
});
