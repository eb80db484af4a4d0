// The play buttons: the player's and the mini strip's, each showing Play or Stop for the open
// station, and the list's marks that follow them.
import { state } from './state.js';
import { byId } from './dom.js';
import { syncBandActive } from './list.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

function drawIcon(svg, playing) {
  if (!svg) return;
  const doc = svg.ownerDocument;
  let shape;
  if (playing) {
    shape = doc.createElementNS(SVG_NS, 'rect');
    for (const [k, v] of [['x', '6'], ['y', '6'], ['width', '12'], ['height', '12']]) shape.setAttribute(k, v);
  } else {
    shape = doc.createElementNS(SVG_NS, 'path');
    shape.setAttribute('d', 'M8 5v14l11-7z');
  }
  svg.replaceChildren(shape);
}

// A try that is still connecting counts: the element is no longer paused.
function openStationPlaying() {
  const audio = byId('audio');
  return !!state.current && state.playingId === state.current.id && !!audio && !audio.paused;
}

// Given a flag, shows that state instead of the engine's.
export function syncMiniPlayButton(playing) {
  const btn = byId('miniPlay');
  const icon = byId('miniPlayIcon');
  if (!btn || !icon) return;
  const on = typeof playing === 'boolean' ? playing : openStationPlaying();
  btn.classList.toggle('playing', on);
  drawIcon(icon, on);
}

export function syncPlayButton() {
  const playing = openStationPlaying();
  const btn = byId('playBtn');
  if (btn) {
    btn.classList.toggle('playing', playing);
    btn.setAttribute('aria-label', playing ? 'Stop' : 'Play');
  }
  drawIcon(byId('playIcon'), playing);
  syncMiniPlayButton();
  syncBandActive();
}

// The player's button; the mini strip binds its own.
export function install({ onToggle }) {
  const play = byId('playBtn');
  if (play) play.addEventListener('click', () => onToggle());
}
