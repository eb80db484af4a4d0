// Another program on the desktop that holds one key combination on the X root window, as a
// program with a global shortcut does, until it is ended. Its grab is synchronous and every
// press is replayed to the focused window, so the combination can still be typed into the
// player while no one else can grab it.
//
//   x_key_holder MODIFIERS KEYSYM      e.g. x_key_holder control+mod1 j
//
// Prints "held" once the server has accepted the grab; "refused" and exit 1 when another
// client holds it already; exit 2 on bad arguments or no display.
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

static int refused = 0;

static int note_error(Display* display, XErrorEvent* error) {
    (void)display;
    if (error->error_code == BadAccess)
        refused = 1;
    return 0;
}

static int parse_modifiers(const char* text, unsigned* out) {
    static const struct {
        const char* name;
        unsigned mask;
    } names[] = {
        {"shift", ShiftMask}, {"control", ControlMask}, {"mod1", Mod1Mask}, {"mod4", Mod4Mask}};
    char buf[64];
    if (strlen(text) >= sizeof buf)
        return 0;
    strcpy(buf, text);
    *out = 0;
    for (char* token = strtok(buf, "+"); token; token = strtok(NULL, "+")) {
        unsigned found = 0;
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
            if (strcmp(token, names[i].name) == 0)
                found = names[i].mask;
        }
        if (!found)
            return 0;
        *out |= found;
    }
    return 1;
}

int main(int argc, char** argv) {
    unsigned modifiers = 0;
    if (argc != 3 || !parse_modifiers(argv[1], &modifiers)) {
        fprintf(stderr, "usage: %s shift|control|mod1|mod4[+...] KEYSYM\n", argv[0]);
        return 2;
    }
    const KeySym sym = XStringToKeysym(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (sym == NoSymbol || !display) {
        fprintf(stderr, "no such key or no display\n");
        return 2;
    }
    const KeyCode code = XKeysymToKeycode(display, sym);
    const Window root = DefaultRootWindow(display);
    XSetErrorHandler(note_error);
    // With Caps Lock and Num Lock on or off, as a shortcut holder grabs it.
    const unsigned locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (size_t i = 0; i < sizeof locks / sizeof locks[0]; ++i)
        XGrabKey(display, code, modifiers | locks[i], root, False, GrabModeAsync, GrabModeSync);
    XSync(display, False);
    if (refused) {
        puts("refused");
        return 1;
    }
    puts("held");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress)
            XAllowEvents(display, ReplayKeyboard, event.xkey.time);
    }
}
