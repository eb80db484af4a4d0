// The benchmarks' shared command line: a value taken wrongly would run an hour-long benchmark with
// settings other than the ones asked for, so every wrong input must stop it with its reason.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { benchArgs } from '../../bench/support/args.js';

class Exited extends Error {
  constructor(code) {
    super(`exit ${code}`);
    this.code = code;
  }
}

// A benchmark's own flags, one of each kind the reader offers.
const parse = (argv) => benchArgs(argv, {
  usage: 'bench [--minutes N] [--out DIR] [--env NAME=VALUE]... [--do a,b,c]',
  defaults: { minutes: 10, out: null, env: {}, do: [] },
  extra(flag, arg, o) {
    if (flag === '--minutes') o.minutes = arg.whole(2, 10000);
    else if (flag === '--out') o.out = arg.value();
    else if (flag === '--do') o.do = arg.names(['a', 'b', 'c']);
    else if (flag === '--env') {
      const [name, value] = arg.assignment();
      o.env[name] = value;
    } else if (flag === '--odd') {
      if (arg.value() !== 'yes') arg.fail('--odd takes only yes');
    } else return false;
    return true;
  },
});

// What the reader prints, with its exit turned into an exception; both are put back after the test.
function capture(t) {
  const errors = [];
  t.mock.method(console, 'error', (line) => errors.push(line));
  t.mock.method(process, 'exit', (code) => { throw new Exited(code); });
  return errors;
}

describe('the benchmarks\' command line', () => {
  test('reads the common flags and a benchmark\'s own, in either spelling', (t) => {
    const errors = capture(t);
    assert.deepEqual(parse([]), {
      rounds: 3, seconds: 30, verbose: false, minutes: 10, out: null, env: {}, do: [],
    });
    assert.deepEqual(parse([
      '--rounds', '5', '--seconds=600', '--verbose', '--minutes=10000', '--out', 'a=b',
      '--env', 'MALLOC_ARENA_MAX=2', '--env=OPT=x=y', '--do', 'c,,a', '--odd', 'yes',
    ]), {
      rounds: 5, seconds: 600, verbose: true, minutes: 10000, out: 'a=b',
      env: { MALLOC_ARENA_MAX: '2', OPT: 'x=y' }, do: ['c', 'a'],
    });
    assert.deepEqual(errors, []);
  });

  test('refuses wrong input with its reason and the usage, and exits 2', (t) => {
    const errors = capture(t);
    const cases = [
      [['--rounds', '0'], '--rounds needs a whole number from 1 to 99, not "0"'],
      [['--rounds=100'], '--rounds needs a whole number from 1 to 99, not "100"'],
      [['--seconds'], '--seconds needs a whole number from 5 to 600, not "undefined"'],
      [['--minutes', '1'], '--minutes needs a whole number from 2 to 10000, not "1"'],
      [['--minutes', '-5'], '--minutes needs a whole number from 2 to 10000, not "-5"'],
      [['--minutes', '2.5'], '--minutes needs a whole number from 2 to 10000, not "2.5"'],
      [['--minutes', '123456'], '--minutes needs a whole number from 2 to 10000, not "123456"'],
      [['--env', 'NAME'], '--env needs NAME=VALUE'],
      [['--env=1X=2'], '--env needs NAME=VALUE'],
      [['--do', 'a,d'], '--do takes a, b, c, not "d"'],
      [['--odd', 'no'], '--odd takes only yes'],
      [['--verbose', '--help'], 'unknown argument "--help"'],
    ];
    for (const [argv, message] of cases) {
      errors.length = 0;
      assert.throws(() => parse(argv), (e) => e instanceof Exited && e.code === 2, argv.join(' '));
      assert.deepEqual(errors, [message, 'usage: bench [--minutes N] [--out DIR] [--env NAME=VALUE]... [--do a,b,c]'],
        argv.join(' '));
    }
  });
});
