// The floor the window benchmarks compare with: a bare WebKitGTK window of
// Tessary's size showing a static page drawn like Tessary's frame (title
// bar, a #202020 sidebar, the gallery's ground). --cpu paints without GPU
// drawing, as Tessary's CPU path does.
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html><head><meta charset='utf-8'><style>"
    "html,body{margin:0;height:100%;background:#1c1c1c;color:#fff;font-family:sans-serif;overflow:hidden}"
    "#bar{height:44px;line-height:44px;padding-left:16px;font-size:14px}"
    "#row{display:flex;height:calc(100% - 44px)}"
    "#side{width:256px;background:#202020}"
    "#main{flex:1;background:#191919;padding:16px}"
    "</style></head><body><div id='bar'>Reference</div>"
    "<div id='row'><div id='side'></div><div id='main'>A static page.</div></div></body></html>";

static gboolean close_cb(GtkWidget* w, GdkEvent* e, gpointer d) {
    (void)w;
    (void)e;
    (void)d;
    gtk_main_quit();
    return TRUE;
}

int main(int argc, char** argv) {
    gboolean cpu = FALSE;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--cpu") == 0) cpu = TRUE;
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    if (cpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    const GdkRGBA background = {0x1c / 255.0, 0x1c / 255.0, 0x1c / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");

    g_signal_connect(window, "delete-event", G_CALLBACK(close_cb), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
