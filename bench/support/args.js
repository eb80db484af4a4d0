// The benchmarks' command line: --rounds N, --seconds S and --verbose for all, plus the flags one
// benchmark adds through `extra(flag, value, opts, fail)`, which answers whether it took the flag.
// Wrong input prints the message and the usage, and exits 2.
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
    const whole = (text, min, max) => {
      if (!/^[0-9]{1,4}$/.test(text ?? '') || Number(text) < min || Number(text) > max) {
        fail(`${flag} needs a whole number from ${min} to ${max}, not "${text}"`);
      }
      return Number(text);
    };
    if (flag === '--verbose') opts.verbose = true;
    else if (flag === '--rounds') opts.rounds = whole(value(), 1, 99);
    else if (flag === '--seconds') opts.seconds = whole(value(), 5, 600);
    else if (!extra(flag, value, opts, fail)) fail(`unknown argument "${argv[i]}"`);
  }
  return opts;
}
