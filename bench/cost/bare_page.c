/* The baseline of bench/cost: a bare WebKitGTK window whose page holds one <audio> element and one
 * button that starts and stops the given stream.
 *   bench_cost_bare_page [--defaults] <stream URL>
 * By default it takes the program's web view settings that change what the view costs but not
 * what it shows: no compositing, no GL in the UI process, and a web process without the session
 * bus (src/platform/linux/gtk_application.cpp, webkit_document.cpp, web_process_bus.cpp). With
 * --defaults every setting stays at the web view's default. Prints "bare page settings: …", then
 * "bare page ready" once the page has loaded. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page_template[] =
    "<!doctype html><meta charset=\"utf-8\"><title>bare audio page</title>"
    "<style>html,body{margin:0;height:100%%}button{width:100%%;height:100%%;font:16px "
    "sans-serif}</style>"
    "<button id=\"b\">Play</button><audio id=\"a\"></audio>"
    "<script>"
    "const a = document.getElementById('a'), b = document.getElementById('b');"
    "b.onclick = () => {"
    "  if (a.paused) { a.src = '%s'; a.play(); b.textContent = 'Stop'; }"
    "  else { a.pause(); a.removeAttribute('src'); a.load(); b.textContent = 'Play'; }"
    "};"
    "</script>";

/* The address is pasted into the page's script: only the characters of a plain http URL. */
static gboolean plain_http_url(const char* url) {
    if (strncmp(url, "http://", 7) != 0 || strlen(url) > 512)
        return FALSE;
    for (const char* c = url; *c != '\0'; ++c) {
        if (!g_ascii_isalnum(*c) && strchr(":/.-_?=&", *c) == NULL)
            return FALSE;
    }
    return TRUE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED) {
        printf("bare page ready\n");
        fflush(stdout);
    }
}

int main(int argc, char** argv) {
    const gboolean defaults = argc == 3 && strcmp(argv[1], "--defaults") == 0;
    const char* url = argv[argc - 1];
    if ((argc != 2 && !defaults) || !plain_http_url(url)) {
        fprintf(stderr,
                "usage: %s [--defaults] http://host:port/path (letters, digits and :/.-_?=& "
                "only)\n",
                argv[0]);
        return 2;
    }
    if (!defaults) {
        /* As the program does before GTK starts; a value set outside wins there too. */
        g_setenv("GDK_GL", "disable", FALSE);
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    }
    gtk_init(NULL, NULL);
    printf("bare page settings: %s\n",
           defaults ? "web view defaults"
                    : "hardware acceleration never, GDK_GL=disable, "
                      "WEBKIT_DISABLE_DMABUF_RENDERER=1, web process without the session bus");
    fflush(stdout);
    char* page = g_strdup_printf(page_template, url);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare audio page");
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 700);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new();
    if (!defaults) {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    /* The web view starts its web process with the first load, copying the environment then. */
    char* bus = g_strdup(g_getenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!defaults)
        g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
    if (bus != NULL)
        g_setenv("DBUS_SESSION_BUS_ADDRESS", bus, TRUE);
    else
        g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    g_free(bus);
    g_free(page);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
