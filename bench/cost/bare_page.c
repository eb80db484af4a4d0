/* The baseline of bench/cost: a bare WebKitGTK window whose page holds one <audio> element and one
 * button that starts and stops the given stream, with every web view setting at its default.
 *   bench_cost_bare_page <stream URL>
 * Prints "bare page ready" once the page has loaded. */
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
    gtk_init(&argc, &argv);
    if (argc != 2 || !plain_http_url(argv[1])) {
        fprintf(stderr, "usage: %s http://host:port/path (letters, digits and :/.-_?=& only)\n",
                argv[0]);
        return 2;
    }
    char* page = g_strdup_printf(page_template, argv[1]);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare audio page");
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 700);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
    g_free(page);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
