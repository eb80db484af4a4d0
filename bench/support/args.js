// The benchmarks' command line: --rounds N, --seconds S and --verbose for all, plus the flags one
// benchmark adds through `extra(flag, arg, opts)`, which answers whether it took the flag. `arg`
// reads the flag's value (`--flag value` or `--flag=value`): as it is (`value()`), as a whole
// number within bounds (`whole(min, max)`), as NAME=VALUE (`assignment()`, answering [name, value])
// or as a comma-separated list of names (`names(allowed)`, empty entries dropped); `fail(message)`
// refuses it. Wrong input prints the message and the usage, and exits 2.
export function benchArgs(argv, { usage, defaults = {}, extra = () => false }) {
  const fail = (message) => {
    if (message) console.error(message);
    console.error(`usage: ${usage}`);
    process.exit(2);
  };
  const opts = { rounds: 3, seconds: 30, verbose: false, ...defaults };
  for (let i = 0; i < argv.length; i++) {
    const [flag, inline] = argv[i].split(/=(.*)/s, 2);
    const value = () => (inline !== undefined ? inline : argv[++i]);
    const arg = {
      value,
      fail,
      whole(min, max) {
        const text = value();
        if (!/^[0-9]{1,5}$/.test(text ?? '') || Number(text) < min || Number(text) > max) {
          fail(`${flag} needs a whole number from ${min} to ${max}, not "${text}"`);
        }
        return Number(text);
      },
      assignment() {
        const m = /^([A-Za-z_][A-Za-z0-9_]*)=(.*)$/s.exec(value() ?? '');
        if (!m) fail(`${flag} needs NAME=VALUE`);
        return [m[1], m[2]];
      },
      names(allowed) {
        const names = (value() ?? '').split(',').filter(Boolean);
        const unknown = names.find((n) => !allowed.includes(n));
        if (unknown !== undefined) fail(`${flag} takes ${allowed.join(', ')}, not "${unknown}"`);
        return names;
      },
    };
    if (flag === '--verbose') opts.verbose = true;
    else if (flag === '--rounds') opts.rounds = arg.whole(1, 99);
    else if (flag === '--seconds') opts.seconds = arg.whole(5, 600);
    else if (!extra(flag, arg, opts)) fail(`unknown argument "${argv[i]}"`);
  }
  return opts;
}
