// Key presses on the document pass through numbered layers, lowest first:
//   1  (capture phase) a shortcut row that is capturing takes every key
//   2  an open dialog, the settings screen or the recently played sheet
//   3  the volume popover
//   4  mini mode, unless a dialog was open when the key was pressed
//   5  always: the settings shortcut
// Within one layer the first active entry (lowest rank) owns the key, even if it does not act
// on it. An entry that acts returns true and the key's default is cancelled; in layer 1 the
// key also reaches no other layer.
import { byId } from './dom.js';

const entries = [];
let installed = false;

export function addKeyLayer({ layer, rank = 0, name = '', active, onKey }) {
  if (!Number.isInteger(layer) || layer < 1 || layer > 5) throw new Error(`bad key layer ${layer}`);
  if (typeof active !== 'function' || typeof onKey !== 'function') {
    throw new Error(`key layer ${name} needs active and onKey`);
  }
  const entry = { layer, rank, name, active, onKey };
  entries.push(entry);
  entries.sort((a, b) => a.layer - b.layer || a.rank - b.rank);
  return () => {
    const i = entries.indexOf(entry);
    if (i >= 0) entries.splice(i, 1);
  };
}

// Whether a dialog is on show; taken once per key press, before any layer acts, so a key that
// closes a dialog in layer 2 is not acted on again by layer 4.
export function dialogOpen() {
  return ['updateModal', 'quitModal'].some((id) => {
    const el = byId(id);
    return !!el && !el.hidden;
  });
}

function dispatch(e, capture) {
  const ctx = { dialogOpen: dialogOpen() };
  let ownedLayer = 0;
  for (const entry of entries.slice()) {
    if ((entry.layer === 1) !== capture || entry.layer === ownedLayer) continue;
    let acted = false;
    try {
      if (!entry.active(ctx, e)) continue;
      ownedLayer = entry.layer;
      acted = !!entry.onKey(e, ctx);
    } catch (err) {
      console.error('[ORVANE] key layer failed', entry.name, err);
      continue;
    }
    if (acted) {
      e.preventDefault();
      if (entry.layer === 1) {
        e.stopPropagation();
        return;
      }
    }
  }
}

export function install(doc = document) {
  if (installed) return;
  installed = true;
  doc.addEventListener('keydown', (e) => dispatch(e, true), true);
  doc.addEventListener('keydown', (e) => dispatch(e, false));
}
