#!/usr/bin/env bash
# Regenerates the demo station's fixtures: one looping MP3 per mount (sox + lame) and the cover images
# (ImageMagick). The output is committed; run this only to change the fixtures.
#
# Each sound is a short pattern of exactly F frames of 1152 samples. It is rendered three times over,
# encoded as CBR without bit reservoir, and the middle F frames are kept: that period starts after the
# encoder's start-up delay and ends where it begins, so the station can repeat it without a gap or click.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=$here/fixtures
for tool in sox lame node; do
  command -v "$tool" >/dev/null || { echo "make-fixtures: $tool is required" >&2; exit 1; }
done
# A stand-in named convert may come first on PATH; ImageMagick's own lives in /usr/bin.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert) || { echo "make-fixtures: ImageMagick is required" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/covers"

# Repeatable noise and dither in every sox call, so a run gives the same bytes.
export SOX_OPTS=-R
SR=44100
FRAME=1152
n=0

# syn OUT EFFECTS... : a mono 16-bit sound made from nothing (-R keeps the noise generator repeatable).
syn() { local o=$1; shift; sox -r $SR -c 1 -n -b 16 "$o" "$@"; }
# chord OUT SECONDS TYPE GAIN NOTE... [-- EFFECTS...]: notes of one waveform summed to mono.
chord() {
  local o=$1 len=$2 type=$3 gain=$4; shift 4
  local voices=() count=0
  while [ $# -gt 0 ] && [ "$1" != -- ]; do voices+=("$type" "$1"); count=$((count + 1)); shift; done
  [ $# -gt 0 ] && shift
  sox -r $SR -c $count -n -b 16 "$o" synth "$len" "${voices[@]}" remix - gain "$gain" "$@"
}

# Drum and note voices, one sound each.
kick() { syn "$1" synth 0.26 sine 150:42 fade q 0.002 0.26 0.22 gain -1; }
snare() { sox -r $SR -c 2 -n -b 16 "$1" synth 0.2 noise sine 185 remix - gain -6 highpass 180 fade q 0.001 0.2 0.18 gain -5; }
clap() { syn "$1" synth 0.14 noise bandpass 1400 1.2q fade q 0.001 0.14 0.12 gain -2; }
hat() { syn "$1" synth 0.045 noise gain -6 highpass 7000 fade q 0.001 0.045 0.04 gain -15; }
openhat() { syn "$1" synth 0.16 noise gain -6 highpass 6000 fade q 0.001 0.16 0.15 gain -15; }
click() { syn "$1" synth 0.018 square 1900 fade q 0 0.018 0.015 gain -14; }
pluck() { syn "$1" synth 0.4 pluck "$2" gain -3; }
bell() { syn "$1" synth 1.2 sine "$2" fade q 0.005 1.2 1.1 gain -9; }
subnote() { syn "$1" synth "$3" sine "$2" fade q 0.01 "$3" 0.05 gain -6; }
acid() { syn "$1" synth 0.2 sawtooth "$2" gain -6 lowpass 700 fade q 0.002 0.2 0.08 gain -6; }
reese() { chord "$1" "$3" sawtooth -10 "$2" "$(awk -v f="$2" 'BEGIN{printf "%.2f", f*1.012}')" -- gain -6 lowpass 320 fade q 0.01 "$3" 0.05; }
stab() { local o=$1; shift; chord "$o" 0.16 square -17 "$@" -- gain -6 lowpass 2400 fade q 0.002 0.16 0.1; }

# Pattern state of the sound being built.
begin() { FRAMES=$1; STEPS=$2; LOOP=$((FRAMES * FRAME)); STEP=$((LOOP / STEPS)); PARTS=(); }
place() { # place SOUND STEP_INDEX
  n=$((n + 1))
  local p=$work/part$n.wav
  sox "$1" "$p" pad "$(($2 * STEP))s" 0
  PARTS+=("$p")
}
hits() { # hits SOUND "x...x..." : the sound at every x
  local pattern=$2 i
  for ((i = 0; i < ${#pattern}; i++)); do [ "${pattern:i:1}" = x ] && place "$1" "$i"; done
  return 0
}
notes() { # notes VOICE "A3 - C4 ..." [ARG]: the voice at each note, "-" a rest
  local voice=$1 i=0 note
  for note in $2; do
    if [ "$note" != - ]; then
      n=$((n + 1))
      "$voice" "$work/note$n.wav" "$note" ${3:+"$3"}
      place "$work/note$n.wav" "$i"
    fi
    i=$((i + 1))
  done
}
whole() { place "$1" 0; } # a sound that spans the loop from its start
render() { # render MOUNT [DB]: mix, fold the ring-out back to the start, peak at -1 dBFS and then DB more, encode, cut one period
  local m=$1 level=${2:-0}
  local args=()
  for p in "${PARTS[@]}"; do args+=(-v 0.3 "$p"); done
  sox -G -m "${args[@]}" -e floating-point -b 32 "$work/$m-mix.wav" pad 0 "${LOOP}s"
  sox "$work/$m-mix.wav" "$work/$m-head.wav" trim 0 "${LOOP}s"
  sox "$work/$m-mix.wav" "$work/$m-tail.wav" trim "${LOOP}s"
  sox -G -m -v 1 "$work/$m-head.wav" -v 1 "$work/$m-tail.wav" -e floating-point -b 32 "$work/$m-loop.wav" trim 0 "${LOOP}s"
  sox "$work/$m-loop.wav" -b 16 "$work/$m-x3.wav" repeat 2 gain -n -1 gain "$level"
  lame --quiet -t --nores --cbr -b 128 -m m "$work/$m-x3.wav" "$work/$m-x3.mp3"
  node "$here/loop-frames.js" "$work/$m-x3.mp3" "$out/$m.mp3" "$FRAMES" "$FRAMES"
  echo "$m.mp3: $FRAMES frames, $(stat -c %s "$out/$m.mp3") bytes" >&2
}

kick "$work/kick.wav"; snare "$work/snare.wav"; clap "$work/clap.wav"; hat "$work/hat.wav"
openhat "$work/openhat.wav"; click "$work/click.wav"

# orvn: slow boom-bap under a warm A minor seventh pad.
begin 115 16
hits "$work/kick.wav" "x.....x...x....."
hits "$work/snare.wav" "....x.......x..."
hits "$work/hat.wav" "x.x.x.x.x.x.x.x."
chord "$work/orvn-pad.wav" 3.0 sine -15 A3 C4 E4 G4 -- fade q 0.05 3.0 0.3
whole "$work/orvn-pad.wav"
notes subnote "A1 - - - - - - - - - E2 - - - G1 -" 0.9
render orvn

# luma: quick plucked E minor pentatonic figure with glitch clicks.
begin 115 24
notes pluck "E5 G5 B5 D6 - B5 A5 - E6 D6 B5 - G5 - A5 B5 D6 - E5 - G5 A5 B5 -"
hits "$work/click.wav" "x..x.x...xx..x.x..x..x.."
notes subnote "E2 - - - - - - - - - - - - - - - - - - - - - - -" 2.8
render luma -9

# fen: slow drone with two swelling chords and a bell, no drums.
begin 115 2
sox -r $SR -c 2 -n -b 16 "$work/fen-drone.wav" synth 3.004 sine 73.42 sine 110 remix - tremolo 0.33287 40 gain -8
whole "$work/fen-drone.wav"
chord "$work/fen-a.wav" 1.5 triangle -16 F3 A3 C4 E4 -- fade t 0.5 1.5 0.6
chord "$work/fen-b.wav" 1.5 triangle -16 A#2 D3 F3 A3 -- fade t 0.5 1.5 0.6
place "$work/fen-a.wav" 0
place "$work/fen-b.wav" 1
notes bell "A5 E5"
render fen -1

# mesa: four-on-the-floor house with offbeat hats, claps and a C minor seventh stab.
begin 115 12
hits "$work/kick.wav" "x.x.x.x.x.x."
hits "$work/openhat.wav" ".x.x.x.x.x.x"
hits "$work/clap.wav" "..x...x...x."
stab "$work/mesa-stab.wav" C4 D#4 G4 A#4
hits "$work/mesa-stab.wav" "...x..x....x"
notes acid "- C2 - C2 - D#2 - C2 - G1 - A#1"
render mesa

# 126: sparse techno pulse at 126 bpm: kick, rim clicks and a low ostinato.
begin 146 16
hits "$work/kick.wav" "x.x.x.x.x.x.x.x."
hits "$work/hat.wav" "xxxxxxxxxxxxxxxx"
hits "$work/click.wav" "...x.....x...x.."
notes acid "- G1 - - G1 - A#1 - - G1 - - G1 - F1 -"
render 126

# bassline: fast two-step breakbeat over a detuned sawtooth bass.
begin 106 16
hits "$work/kick.wav" "x.........x....."
hits "$work/snare.wav" "....x.......x..x"
hits "$work/hat.wav" "xxxxxxxxxxxxxxxx"
reese "$work/bass-e.wav" 41.2 1.35
reese "$work/bass-g.wav" 49 0.68
reese "$work/bass-d.wav" 36.7 0.68
place "$work/bass-e.wav" 0
place "$work/bass-g.wav" 8
place "$work/bass-d.wav" 12
render bassline

# Covers: a strong hue over most of the picture, so a dominant-colour sampler finds it, with a dark or
# light figure that differs by track. Hue (station s, track t) = ((4s + t) * 7 mod 24) * 15 degrees keeps
# all 24 in different 15-degree bins and far apart within a station. Odd tracks PNG, even tracks JPEG.
hex() { # hex HUE SAT LIGHT -> #rrggbb
  awk -v h="$1" -v s="$2" -v l="$3" '
    function clamp(x) { return x < -1 ? -1 : (x > 1 ? 1 : x) }
    function channel(n,   k, a) {
      k = (n + h / 30) % 12; a = s * (l < 1 - l ? l : 1 - l)
      return int((l - a * clamp(k - 3 < 9 - k ? k - 3 : 9 - k)) * 255 + 0.5)
    }
    BEGIN { printf "#%02X%02X%02X", channel(0), channel(8), channel(4) }'
}
figures=("circle 80,80 80,36" "polygon 0,160 160,0 160,60 60,160" "rectangle 40,40 120,120" "polygon 80,24 140,136 20,136")
s=0
for m in orvn luma fen mesa 126 bassline; do
  for t in 0 1 2 3; do
    hue=$(((4 * s + t) * 7 % 24 * 15 + 7))
    bg=$(hex "$hue" 0.9 0.5)
    fg=$([ $((t % 2)) -eq 0 ] && echo '#111111' || echo '#F4F4F4')
    if [ $((t % 2)) -eq 0 ]; then file=$out/covers/$m-$((t + 1)).png; else file=$out/covers/$m-$((t + 1)).jpg; fi
    "$convert" -size 160x160 "xc:$bg" -fill "$fg" -draw "${figures[t]}" -strip -quality 88 \
      -define png:exclude-chunks=date,time "$file"
  done
  s=$((s + 1))
done
echo "covers: $(ls "$out/covers" | wc -l) files, $(du -sk "$out/covers" | cut -f1) KiB" >&2
