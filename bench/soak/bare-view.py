#!/usr/bin/python3
"""A bare web view that plays one stream and nothing else, for the soak benchmark's probes.

    bare-view.py URL [--restart-seconds S] [--pressure-limit MB] [--origin O --tick T --do WHAT,...]
                 [--cross-origin]

Shows a page holding only an <audio> element that plays URL, in a web view set up like the
player's (no compositing, playback without a gesture). With --restart-seconds it stops and starts
the stream that often, as the player does on a stop and start; --cross-origin asks for the
stream as the player does (crossOrigin "anonymous"); with --pressure-limit it gives the
web processes their own memory-pressure limit. Every --tick seconds it does what --do names, one
of the player's chores at a time, against the demo station at --origin: fetch (the now-playing
answer), cover (a cover fetched as a blob and shown through an object address, the last one
revoked), sample (the cover drawn into a small canvas and read back), meta (the media session's
track with the cover as artwork), text (a line of text changed on screen), theme (the page's
colours changed, through a transition, as cover colours do), bridge (ten calls to
the application through a script message handler that answers each, as the player's bridge). Prints "playing" once the first frame sounds and
runs until ended by a signal: the caller measures its web process from outside.
"""
import argparse
import json
import signal
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
gi.require_version('JavaScriptCore', '4.1')
from gi.repository import GLib, Gtk, JavaScriptCore, WebKit2  # noqa: E402

ANSWER = json.dumps({'songtitle': 'Artist - Title', 'currentlisteners': 12, 'streamstatus': 1, 'cover': '/cover.php?sid=1&track=1'})


def on_message(_manager, value, reply):
    reply.return_value(JavaScriptCore.Value.new_string(value.get_context(), ANSWER))
    return True

PAGE = """<!doctype html><meta charset="utf-8"><body>
<style>body { transition: background-color 0.22s ease, color 0.22s ease;
  background: var(--bg, #222); color: var(--fg, #eee); height: 600px; }</style>
<audio id="a" preload="none"></audio><img id="c" width="160" height="160"><p id="t"></p>
<script>
const a = document.getElementById('a');
const url = %s;
const restart = %d;
if (%s) a.crossOrigin = 'anonymous';
a.addEventListener('playing', () => console.log('playing'), { once: true });
function start() { a.src = url; a.load(); a.play().catch((e) => console.log('refused ' + e)); }
function stop() { a.pause(); a.removeAttribute('src'); a.load(); }
start();
if (restart > 0) setInterval(() => { stop(); setTimeout(start, 1000); }, restart * 1000);
const origin = %s;
const chores = new Set(%s);
const img = document.getElementById('c');
let n = 0;
let shown = '';
async function tick() {
  n += 1;
  const track = 1 + (n %% 3);
  if (chores.has('fetch')) await (await fetch(`${origin}/nowplaying.php?sid=1&n=${n}`)).json();
  const coverUrl = `${origin}/cover.php?sid=1&track=${track}`;
  if (chores.has('cover')) {
    const blob = await (await fetch(coverUrl, { mode: 'cors', credentials: 'omit' })).blob();
    const next = URL.createObjectURL(blob);
    await new Promise((resolve) => { img.onload = resolve; img.onerror = resolve; img.src = next; });
    if (shown) URL.revokeObjectURL(shown);
    shown = next;
    if (chores.has('sample')) {
      const canvas = document.createElement('canvas');
      canvas.width = 24;
      canvas.height = 24;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      ctx.drawImage(img, 0, 0, 24, 24);
      ctx.getImageData(0, 0, 24, 24);
    }
  }
  if (chores.has('meta')) {
    navigator.mediaSession.metadata = new MediaMetadata({ title: `track ${n}`, artist: 'a',
      album: 'b', artwork: [{ src: coverUrl }] });
    for (const action of ['play', 'pause', 'stop']) navigator.mediaSession.setActionHandler(action, () => {});
  }
  if (chores.has('text')) document.getElementById('t').textContent = `track ${n}`;
  if (chores.has('theme')) {
    const hue = (n * 47) %% 360;
    document.documentElement.style.setProperty('--bg', `hsl(${hue} 60%% 30%%)`);
    document.documentElement.style.setProperty('--fg', `hsl(${(hue + 180) %% 360} 60%% 85%%)`);
  }
  if (chores.has('bridge')) {
    for (let i = 0; i < 10; i += 1) {
      JSON.parse(await window.webkit.messageHandlers.probe.postMessage(JSON.stringify({ kind: 'command', name: 'fetch_nowplaying', args: { sid: 1, n } })));
    }
  }
}
if (chores.size) setInterval(() => tick().catch((e) => console.log('chore failed ' + e)), %d * 1000);
</script>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('url')
    parser.add_argument('--restart-seconds', type=int, default=0)
    parser.add_argument('--pressure-limit', type=int, default=0)
    parser.add_argument('--origin', default='')
    parser.add_argument('--tick', type=int, default=6)
    parser.add_argument('--do', default='')
    parser.add_argument('--cross-origin', action='store_true')
    opts = parser.parse_args()

    props = {}
    if opts.pressure_limit > 0:
        pressure = WebKit2.MemoryPressureSettings.new()
        pressure.set_memory_limit(opts.pressure_limit)
        pressure.set_conservative_threshold(0.5)
        pressure.set_strict_threshold(0.7)
        props['memory_pressure_settings'] = pressure
    context = WebKit2.WebContext(**props)
    settings = WebKit2.Settings()
    settings.set_media_playback_requires_user_gesture(False)
    settings.set_enable_write_console_messages_to_stdout(True)
    settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    policies = WebKit2.WebsitePolicies(autoplay=WebKit2.AutoplayPolicy.ALLOW)
    content = WebKit2.UserContentManager()
    content.connect('script-message-with-reply-received::probe', on_message)
    content.register_script_message_handler_with_reply('probe', None)
    view = WebKit2.WebView(web_context=context, settings=settings, website_policies=policies,
                           user_content_manager=content)
    window = Gtk.Window()
    window.set_default_size(420, 700)
    window.add(view)
    window.show_all()
    chores = [c for c in opts.do.split(',') if c]
    page = PAGE % (json.dumps(opts.url), opts.restart_seconds, json.dumps(opts.cross_origin), json.dumps(opts.origin), json.dumps(chores), opts.tick)
    view.load_html(page, 'http://127.0.0.1/')
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, Gtk.main_quit)
    Gtk.main()
    return 0


if __name__ == '__main__':
    sys.exit(main())
