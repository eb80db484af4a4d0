// MPEG audio layer III frame scanning: enough to loop a file frame by frame and pace it in real time.

const BITRATES_V1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const BITRATES_V2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
const SAMPLE_RATES = {
  3: [44100, 48000, 32000], // MPEG-1
  2: [22050, 24000, 16000], // MPEG-2
  0: [11025, 12000, 8000], // MPEG-2.5
};

/** Reads the 4-byte frame header at `pos`; null when it is not a usable layer III header. */
export function readFrameHeader(buf, pos) {
  if (pos + 4 > buf.length) return null;
  const b1 = buf[pos + 1];
  const b2 = buf[pos + 2];
  if (buf[pos] !== 0xff || (b1 & 0xe0) !== 0xe0) return null;
  const version = (b1 >> 3) & 3;
  const layer = (b1 >> 1) & 3;
  const bitrateIndex = b2 >> 4;
  const rateIndex = (b2 >> 2) & 3;
  // Free-format frames carry no length, so they cannot be cut without decoding; refuse them.
  if (version === 1 || layer !== 1 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
  const mpeg1 = version === 3;
  const bitrate = (mpeg1 ? BITRATES_V1 : BITRATES_V2)[bitrateIndex];
  const sampleRate = SAMPLE_RATES[version][rateIndex];
  const padding = (b2 >> 1) & 1;
  const samples = mpeg1 ? 1152 : 576;
  const length = Math.floor(((mpeg1 ? 144000 : 72000) * bitrate) / sampleRate) + padding;
  const mono = buf[pos + 3] >> 6 === 3;
  const crc = (b1 & 1) === 0;
  return { version, mpeg1, bitrate, sampleRate, samples, length, mono, crc, duration: samples / sampleRate };
}

// An encoder's summary frame (Xing/Info/VBRI) holds no audio; repeating it in a loop would be a glitch.
function isSummaryFrame(buf, pos, h) {
  const sideInfo = h.mpeg1 ? (h.mono ? 17 : 32) : h.mono ? 9 : 17;
  const tagAt = pos + 4 + (h.crc ? 2 : 0) + sideInfo;
  const tag = buf.toString('latin1', tagAt, tagAt + 4);
  return tag === 'Xing' || tag === 'Info' || buf.toString('latin1', pos + 36, pos + 40) === 'VBRI';
}

function id3v2Length(buf, pos) {
  if (pos + 10 > buf.length || buf.toString('latin1', pos, pos + 3) !== 'ID3') return 0;
  const size = ((buf[pos + 6] & 0x7f) << 21) | ((buf[pos + 7] & 0x7f) << 14) | ((buf[pos + 8] & 0x7f) << 7) | (buf[pos + 9] & 0x7f);
  const footer = buf[pos + 5] & 0x10 ? 10 : 0;
  return 10 + size + footer;
}

const TRAILING_TAGS = ['TAG', 'ID3', 'APETAGEX', 'LYRICS'];

// A sync word can occur by chance inside tag data or junk: a header is trusted when it follows the previous
// frame directly, or when another frame (or a tag, or the end of the file) follows it.
function trusted(buf, pos, h, first, contiguous) {
  if (first && (h.sampleRate !== first.sampleRate || h.version !== first.version)) return false;
  const next = pos + h.length;
  if (next > buf.length) return false;
  if (contiguous || next === buf.length) return true;
  if (TRAILING_TAGS.some((t) => buf.toString('latin1', next, next + t.length) === t)) return true;
  const n = readFrameHeader(buf, next);
  return n !== null && n.sampleRate === h.sampleRate && n.version === h.version;
}

/**
 * Splits an MP3 file into its audio frames, dropping ID3 tags, summary frames, junk between frames and a
 * cut-off last frame. Returns the frames joined into one buffer with each frame's offset and duration.
 */
export function parseMp3(buf) {
  const frames = [];
  const parts = [];
  let first = null;
  let pos = 0;
  let outLen = 0;
  let frameEnd = -1;
  while (pos < buf.length) {
    const tag = id3v2Length(buf, pos);
    if (tag > 0) {
      pos += tag;
      continue;
    }
    if (buf.length - pos === 128 && buf.toString('latin1', pos, pos + 3) === 'TAG') break; // ID3v1
    const h = readFrameHeader(buf, pos);
    if (h === null || !trusted(buf, pos, h, first, pos === frameEnd)) {
      pos += 1;
      continue;
    }
    if (first === null && isSummaryFrame(buf, pos, h)) {
      pos += h.length;
      frameEnd = pos;
      continue;
    }
    first ??= h;
    frames.push({ offset: outLen, length: h.length, duration: h.duration });
    parts.push(buf.subarray(pos, pos + h.length));
    outLen += h.length;
    pos += h.length;
    frameEnd = pos;
  }
  if (frames.length === 0) throw new Error('no MPEG layer III frames found');
  const data = Buffer.concat(parts, outLen);
  const duration = frames.reduce((sum, f) => sum + f.duration, 0);
  return {
    data,
    frames,
    sampleRate: first.sampleRate,
    channels: first.mono ? 1 : 2,
    duration,
    byteRate: data.length / duration,
  };
}
