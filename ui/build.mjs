// Bundles the document's player script (ui/app/*.js, ES modules) into the one classic script
// app.js that index.html loads. The station constants come from a generated config module.
//   node ui/build.mjs --config <config.js> --out <app.js>
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// `entry` or `stdin` bundle something other than the player script (tests reach single
// modules this way, with the same settings); `globalName` publishes the entry's exports.
export function buildOptions({ config, outfile, write = true, entry, stdin, globalName }) {
  return {
    ...(stdin ? { stdin } : { entryPoints: [entry || path.join(here, 'app', 'main.js')] }),
    globalName,
    bundle: true,
    format: 'iife',
    target: 'es2020',
    charset: 'utf8',
    legalComments: 'none',
    alias: { 'orvane-config': path.resolve(config) },
    outfile,
    write,
    logLevel: 'warning',
  };
}

export async function bundleApp(opts) {
  const result = await build(buildOptions(opts));
  return opts.write === false ? result.outputFiles[0].text : opts.outfile;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const arg = (name) => {
    const i = process.argv.indexOf(name);
    if (i < 0 || !process.argv[i + 1]) {
      console.error(`usage: node ui/build.mjs --config <config.js> --out <app.js>`);
      process.exit(2);
    }
    return process.argv[i + 1];
  };
  bundleApp({ config: arg('--config'), outfile: arg('--out') }).catch((e) => {
    console.error(e.message || e);
    process.exit(1);
  });
}
