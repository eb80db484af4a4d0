// Which loudness mode is in force. In flat the sound is left untouched, so the engine's graph is
// not built for it: once built, the graph carries the element's sound through the web view's
// audio thread for good, which costs more processor time than the rest of the player together.
import { prefs } from './prefs.js';

export const LOUD_LAB_MODES = Object.freeze(['flat', 'dry', 'trim6', 'trim8', 'agc']);

export const isLoudLabMode = (m) => typeof m === 'string' && LOUD_LAB_MODES.includes(m);

export function currentLoudLab() {
  return isLoudLabMode(prefs.loudLab) ? prefs.loudLab : 'flat';
}

export const loudnessGraphWanted = () => currentLoudLab() !== 'flat';
