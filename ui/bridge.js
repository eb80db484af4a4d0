// The host bridge, injected by the host at document start (it is not one of the document's
// files). It publishes one global, __ORVANE__:
//
//   invoke(command, args)          -> Promise of the command's JSON answer; rejects with a text
//   event.listen(name, handler)    -> Promise of an unlisten function; handler({ event, id, payload })
//   event.unlisten(name, id)       stops one listener
//   event.emit(name, payload)      delivers to this document's listeners
//   event.emitTo(target, name, payload)  the same, for the window labelled target
//   window.getCurrent()            the host window object (see HostWindow below)
//
// Every call travels to the host as one message { kind, name, args } and is answered or refused
// there; the host checks each against its permission list. Events travel the other way as a
// function call whose arguments are data, never as script text.
(function install(global) {
  'use strict';
  if (global.__ORVANE__) return;

  const channel = () => {
    const handlers = global.webkit && global.webkit.messageHandlers;
    return handlers && handlers.orvane ? handlers.orvane : null;
  };

  function send(kind, name, args) {
    const ch = channel();
    if (!ch) return Promise.reject('host bridge unavailable');
    let message;
    try {
      message = JSON.stringify({ kind, name, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(`arguments of ${name} are not JSON: ${e && e.message}`);
    }
    return ch.postMessage(message).then(
      (reply) => (typeof reply === 'string' && reply !== '' ? JSON.parse(reply) : null),
      (err) => {
        throw typeof err === 'string' ? err : (err && err.message) || String(err);
      },
    );
  }

  // --- events -------------------------------------------------------------------------------
  const listeners = new Map(); // name -> Map(id -> handler)
  let nextId = 1;

  function deliver(name, payloadJson) {
    const set = listeners.get(name);
    if (!set) return;
    let payload = null;
    try {
      payload = payloadJson === undefined ? null : JSON.parse(payloadJson);
    } catch (_) {
      payload = null;
    }
    for (const [id, handler] of Array.from(set)) {
      try {
        handler({ event: name, id, payload });
      } catch (e) {
        console.error('[ORVANE] event handler failed', name, e);
      }
    }
  }

  const event = Object.freeze({
    listen(name, handler) {
      if (typeof name !== 'string' || typeof handler !== 'function') {
        return Promise.reject('listen needs an event name and a handler');
      }
      return send('event', 'listen', { event: name }).then(() => {
        const id = nextId++;
        if (!listeners.has(name)) listeners.set(name, new Map());
        listeners.get(name).set(id, handler);
        return () => event.unlisten(name, id);
      });
    },
    unlisten(name, id) {
      const set = listeners.get(name);
      if (set) set.delete(id);
      return Promise.resolve();
    },
    emit(name, payload) {
      return send('event', 'emit', { event: name }).then(() => {
        deliver(name, JSON.stringify(payload === undefined ? null : payload));
      });
    },
    emitTo(target, name, payload) {
      return send('event', 'emit_to', { target, event: name }).then(() => {
        if (target === 'main') deliver(name, JSON.stringify(payload === undefined ? null : payload));
      });
    },
  });

  // --- the window ---------------------------------------------------------------------------
  // Sizes and positions go out as { type: 'Logical' | 'Physical', width/height | x/y } and come
  // back in physical pixels. Monitors come back as
  //   { name, scaleFactor, position: {x, y}, size: {width, height},
  //     workArea: { position: {x, y}, size: {width, height} } }.
  const win = (name, args) => send('window', name, args);
  const value = (v) => (v === undefined ? null : v);
  const HostWindow = Object.freeze({
    label: 'main',
    // queries
    scaleFactor: () => win('scale_factor'),
    innerPosition: () => win('inner_position'),
    outerPosition: () => win('outer_position'),
    innerSize: () => win('inner_size'),
    outerSize: () => win('outer_size'),
    currentMonitor: () => win('current_monitor'),
    primaryMonitor: () => win('primary_monitor'),
    availableMonitors: () => win('available_monitors'),
    cursorPosition: () => win('cursor_position'),
    title: () => win('title'),
    isVisible: () => win('is_visible'),
    isMinimized: () => win('is_minimized'),
    isMaximized: () => win('is_maximized'),
    isFocused: () => win('is_focused'),
    isResizable: () => win('is_resizable'),
    isAlwaysOnTop: () => win('is_always_on_top'),
    // changes
    show: () => win('show'),
    hide: () => win('hide'),
    close: () => win('close'),
    minimize: () => win('minimize'),
    unminimize: () => win('unminimize'),
    toggleMaximize: () => win('toggle_maximize'),
    setTitle: (title) => win('set_title', { title }),
    setSize: (size) => win('set_size', { size: value(size) }),
    setPosition: (position) => win('set_position', { position: value(position) }),
    setMinSize: (size) => win('set_min_size', { size: value(size) }),
    setMaxSize: (size) => win('set_max_size', { size: value(size) }),
    setResizable: (resizable) => win('set_resizable', { value: resizable }),
    setAlwaysOnTop: (onTop) => win('set_always_on_top', { value: onTop }),
    setFocus: () => win('set_focus'),
    setBackgroundColor: (color) => win('set_background_color', { color: value(color) }),
    startDragging: () => win('start_dragging'),
    // notifications
    onMoved: (handler) => event.listen('window-moved', (e) => handler(e)),
  });

  const bridge = Object.freeze({
    invoke: (command, args) => send('command', command, args),
    event,
    window: Object.freeze({ getCurrent: () => HostWindow }),
    // The host's entry point for events; arguments are data.
    __deliver: deliver,
  });
  Object.defineProperty(global, '__ORVANE__', {
    value: bridge,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})(typeof window !== 'undefined' ? window : globalThis);
