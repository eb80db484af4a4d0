// Interface state shared between the document's modules. One object, changed in place.
export const state = {
  current: null, // the station record shown on the player screen, or null while the list shows
  slideAnimating: false, // the player screen is opening or closing; other requests are ignored
  hostBound: false, // the host events are subscribed
  lang: 'ru', // the language in force
  playingId: null, // id of the station set to play
  connecting: false, // a start or reconnect has not sounded yet
  palette: null, // six colour pairs in station order, or null
  isMini: false, // mini mode is on
  miniBusy: false, // a mini-mode transition runs; the window is left where it is meanwhile
  volBusy: false, // a volume-drawer transition runs; the same
};
