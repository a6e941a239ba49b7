/*
 * Offers files to other programs as a list of URIs, using an invisible widget as the drag source.
 * start stores the URIs and begins the drag; GTK asks for the data later through "drag-data-get",
 * and fill answers from the stored list.
 */
#include "shell/drag_out.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace tessary::shell {

namespace {

void data_get_cb(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
    static_cast<const DragOut*>(self)->fill(data);
}

}  // namespace

DragOut::DragOut() {
    // A widget of its own, so the web view's drag handling never sees this
    // drag's data requests.
    GtkWidget* w = gtk_invisible_new();
    // GTK refuses to begin a drag from a widget that is not realized.
    gtk_widget_realize(w);
    // The handler keeps a plain pointer to this object, so the object must stay at its address;
    // the destructor removes the widget and the handler with it.
    g_signal_connect(w, "drag-data-get", G_CALLBACK(data_get_cb), this);
    source_ = w;
}

DragOut::~DragOut() {
    if (source_) gtk_widget_destroy(static_cast<GtkWidget*>(source_));
}

void DragOut::fill(void* selection_data) const {
    std::vector<gchar*> list;
    for (const auto& u : uris_) list.push_back(const_cast<gchar*>(u.c_str()));
    // GTK finds the end of the list by this null.
    list.push_back(nullptr);
    gtk_selection_data_set_uris(static_cast<GtkSelectionData*>(selection_data), list.data());
}

Result<void> DragOut::start(const std::vector<std::string>& paths, DragMode mode, GdkEvent* press,
                            bool button_held) {
    // Not an error: the caller gets success although no drag began.
    if (paths.empty() || !button_held) return {};
    std::vector<std::string> uris;
    for (const auto& p : paths) {
        g_autoptr(GError) err = nullptr;
        g_autofree gchar* uri = g_filename_to_uri(p.c_str(), nullptr, &err);
        if (!uri) return make_error(err ? err->message : "not an absolute path");
        uris.emplace_back(uri);
    }
    uris_ = std::move(uris);
    g_autoptr(GtkTargetList) targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // Button 1 is the left one; the coordinates -1, -1 make GTK take the position from the press
    // event.
    GdkDragContext* ctx = gtk_drag_begin_with_coordinates(
        static_cast<GtkWidget*>(source_), targets, mode == DragMode::move ? GDK_ACTION_MOVE : GDK_ACTION_COPY,
        1, press, -1, -1);
    if (!ctx) return make_error("the drag could not start");
    gtk_drag_set_icon_name(ctx, paths.size() > 1 ? "edit-copy" : "text-x-generic", 0, 0);
    return {};
}

}  // namespace tessary::shell
