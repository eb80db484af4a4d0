// Cuts `count` audio frames starting at frame `start` out of an MP3 file (tags and summary frame dropped).
// make-fixtures.sh uses it to take one period out of a sound encoded three times over, so that the loop
// joins without the encoder's start-up silence.
import { readFileSync, writeFileSync } from 'node:fs';
import { parseMp3 } from './mp3.js';

const [input, output, startText, countText] = process.argv.slice(2);
const start = Number(startText);
const count = Number(countText);
if (!input || !output || !Number.isInteger(start) || !Number.isInteger(count) || start < 0 || count < 1) {
  process.stderr.write('usage: node loop-frames.js IN.mp3 OUT.mp3 START COUNT\n');
  process.exit(2);
}
const mp3 = parseMp3(readFileSync(input));
if (start + count > mp3.frames.length) {
  process.stderr.write(`${input}: has ${mp3.frames.length} frames, ${start + count} needed\n`);
  process.exit(1);
}
const from = mp3.frames[start].offset;
const last = mp3.frames[start + count - 1];
writeFileSync(output, mp3.data.subarray(from, last.offset + last.length));
