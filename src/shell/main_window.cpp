/*
 * Joins the GTK window and the web view to the rest of the program. C callbacks pass GTK signals
 * to the on_ methods, which start resizes at the border, report moves, resizes and focus through
 * notify_, and hand close and destruction to the handlers that were set. Sizes and positions are
 * logical pixels towards GTK and physical pixels towards callers and the page, converted with the
 * window's scale factor. Other methods lean on what the signals leave behind: the state bits, the
 * last press and, after destruction, a null window_.
 */
#include "shell/main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

namespace tessary::shell {

namespace {

MainWindow* self(gpointer data) { return static_cast<MainWindow*>(data); }

// The returned bool becomes GTK's answer: TRUE stops the event before WebKit's handler, FALSE lets
// it through.
gboolean button_press_cb(GtkWidget*, GdkEvent* event, gpointer data) {
    return self(data)->on_button_press(event);
}
gboolean motion_cb(GtkWidget*, GdkEvent* event, gpointer data) { return self(data)->on_motion(event); }
// Asks GTK for position and size instead of reading the event, so they agree with outer_position
// and inner_size. FALSE lets GTK's own handler lay the window out.
gboolean configure_cb(GtkWidget* w, GdkEventConfigure*, gpointer data) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    self(data)->on_configure(x, y, width, height);
    return FALSE;
}
gboolean focus_in_cb(GtkWidget*, GdkEvent*, gpointer data) {
    self(data)->on_focus(true);
    return FALSE;
}
gboolean focus_out_cb(GtkWidget*, GdkEvent*, gpointer data) {
    self(data)->on_focus(false);
    return FALSE;
}
gboolean delete_cb(GtkWidget*, GdkEvent*, gpointer data) { return self(data)->on_delete(); }
void destroy_cb(GtkWidget*, gpointer data) { self(data)->on_destroy(); }
gboolean state_cb(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    self(data)->on_state(event->new_window_state);
    return FALSE;
}

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
}

// Gives texts like {"x":10,"y":20}; the keys go in unescaped, so they must be plain names.
std::string xy_json(const char* a, int va, const char* b, int vb) {
    return std::string("{\"") + a + "\":" + std::to_string(va) + ",\"" + b + "\":" + std::to_string(vb) + "}";
}

// Rounds halves away from zero: at scale 2, 1001 is 500.5 and gives 501, and -15 gives -8.
int to_logical(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

}  // namespace

// The handlers get this as a bare pointer, so the object must stay alive while the widgets can
// emit signals.
MainWindow::MainWindow(WebKitWebView* view) : view_(view) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, "Tessary");
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, TRUE);
    gtk_window_set_default_size(w, kWindowWidth, kWindowHeight);
    gtk_widget_set_name(window_, "tessary-main");
    // The window's own colour until the page paints.
    g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "#tessary-main { background-color: #1c1c1c; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkWidget* v = GTK_WIDGET(view_);
    // The web view's minimum is the window's minimum.
    gtk_widget_set_size_request(v, kWindowMinWidth, kWindowMinHeight);
    // Asks GDK for pointer motion without a held button too, which the cursor change at the border
    // needs.
    gtk_widget_add_events(v, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    gtk_container_add(GTK_CONTAINER(window_), v);

    // Connected before WebKit's own handlers run (they are class handlers).
    g_signal_connect(v, "button-press-event", G_CALLBACK(button_press_cb), this);
    g_signal_connect(v, "motion-notify-event", G_CALLBACK(motion_cb), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(configure_cb), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(focus_in_cb), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(focus_out_cb), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(delete_cb), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(state_cb), this);
    // Shows only the view; the window stays hidden until show().
    gtk_widget_show(v);
}

MainWindow::~MainWindow() = default;

void MainWindow::EventFree::operator()(GdkEvent* event) const { gdk_event_free(event); }

GtkWindow* MainWindow::gtk_window() const { return GTK_WINDOW(window_); }

double MainWindow::scale_factor() const { return gtk_widget_get_scale_factor(window_); }

// Reads the bits last reported by window-state-event, so a call to minimize() shows here only
// after GTK has delivered that event.
bool MainWindow::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

Result<bool> MainWindow::is_maximized() const {
    if (!window_) return make_error("the window is gone");
    return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

Result<PhysicalSize> MainWindow::inner_size() const {
    if (!window_) return make_error("the window is gone");
    if (is_minimized()) return make_error("the window is minimised");
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    const double s = scale_factor();
    return PhysicalSize{static_cast<uint32_t>(std::lround(w * s)), static_cast<uint32_t>(std::lround(h * s))};
}

Result<PhysicalPosition> MainWindow::outer_position() const {
    if (!window_) return make_error("the window is gone");
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const double s = scale_factor();
    return PhysicalPosition{static_cast<int32_t>(std::lround(x * s)), static_cast<int32_t>(std::lround(y * s))};
}

Result<void> MainWindow::maximize() {
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
}

Result<void> MainWindow::set_inner_size(PhysicalSize size) {
    const double s = scale_factor();
    // GTK wants sizes of at least 1: a width of 0, or of 1 at scale 3, is raised to 1.
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, to_logical(size.width, s)),
                      std::max(1, to_logical(size.height, s)));
    return {};
}

Result<void> MainWindow::set_outer_position(PhysicalPosition position) {
    const double s = scale_factor();
    gtk_window_move(GTK_WINDOW(window_), to_logical(position.x, s), to_logical(position.y, s));
    return {};
}

Result<void> MainWindow::show() {
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
    return {};
}

void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void MainWindow::toggle_maximize() {
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) gtk_window_unmaximize(GTK_WINDOW(window_));
    else gtk_window_maximize(GTK_WINDOW(window_));
}

// Leads to delete-event and so to on_delete, later from the main loop and not within this call.
void MainWindow::request_close() { gtk_window_close(GTK_WINDOW(window_)); }

// Asks the device for its present state, since the press kept in last_press_ may have been
// released by now. Without a GdkWindow, as before the window is realised, the answer is no.
bool MainWindow::left_button_held() const {
    GdkWindow* gw = gtk_widget_get_window(window_);
    if (!gw) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gw)));
    GdkModifierType mask{};
    gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

// The held-button test also guarantees the GdkWindow used below. The position is relative to the
// screen, and the time of the last press ties the move to the user's click for the window manager.
bool MainWindow::start_dragging() {
    if (!left_button_held()) return false;
    GdkWindow* gw = gtk_widget_get_window(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gw)));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const guint32 time = last_press_ ? gdk_event_get_time(last_press_.get()) : GDK_CURRENT_TIME;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, time);
    return true;
}

// Takes coordinates within the web view. At 1280 by 820 with a border of 5, x below 5 is left, x
// from 1275 right, y below 5 top and y from 815 bottom. Corners are tested before sides, because a
// corner satisfies both of its sides. A maximised or fullscreen window has no edges to grab.
std::optional<int> MainWindow::edge_at(double x, double y) const {
    if (gtk_window_is_maximized(GTK_WINDOW(window_)) || (state_ & GDK_WINDOW_STATE_FULLSCREEN)) return std::nullopt;
    const int w = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
    const int h = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
    const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

bool MainWindow::on_button_press(GdkEvent* event) {
    // GTK frees the event after the handler, so a copy is kept. Presses of other buttons and
    // double clicks replace it too, not just those at the border.
    last_press_.reset(gdk_event_copy(event));
    const GdkEventButton& b = event->button;
    // A double click arrives as a further event of another type; only the plain press may start a
    // resize.
    if (b.type != GDK_BUTTON_PRESS || b.button != 1) return FALSE;
    auto edge = edge_at(b.x, b.y);
    if (!edge) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(window_), static_cast<GdkWindowEdge>(*edge), 1,
                                 static_cast<int>(b.x_root), static_cast<int>(b.y_root), b.time);
    return TRUE;
}

// cursor_set_ records that the border cursor was set here, so it is taken back once on leaving the
// border and the page's own cursors are otherwise left alone.
bool MainWindow::on_motion(GdkEvent* event) {
    auto edge = edge_at(event->motion.x, event->motion.y);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(view_));
    if (!gw) return FALSE;
    if (edge) {
        g_autoptr(GdkCursor) c =
            gdk_cursor_new_from_name(gdk_window_get_display(gw), cursor_name(static_cast<GdkWindowEdge>(*edge)));
        gdk_window_set_cursor(gw, c);
        cursor_set_ = true;
        return TRUE;  // the page does not see the pointer on the border
    }
    if (cursor_set_) {
        gdk_window_set_cursor(gw, nullptr);
        cursor_set_ = false;
    }
    return FALSE;
}

void MainWindow::on_configure(int x, int y, int width, int height) {
    // Nothing is recorded before a listener is set, so the first event after that reports both
    // position and size.
    if (!notify_) return;
    const double s = scale_factor();
    const std::pair<int, int> pos{static_cast<int>(std::lround(x * s)), static_cast<int>(std::lround(y * s))};
    const std::pair<int, int> size{static_cast<int>(std::lround(width * s)),
                                   static_cast<int>(std::lround(height * s))};
    // Configure events come for moves and resizes alike; the comparisons send just the part that
    // changed. A window moved at scale 2 from x 100 to 110 sends "window-moved" with x 220 and no
    // resize.
    if (last_position_ != pos) {
        last_position_ = pos;
        notify_("window-moved", xy_json("x", pos.first, "y", pos.second));
    }
    if (last_size_ != size) {
        last_size_ = size;
        notify_("window-resized", xy_json("width", size.first, "height", size.second));
    }
}

void MainWindow::on_focus(bool focused) {
    if (notify_) notify_(focused ? "window-focused" : "window-blurred", "null");
}

bool MainWindow::on_delete() {
    if (on_close_request_) on_close_request_();
    return TRUE;  // the close handler ends the process; the window never closes by itself
}

void MainWindow::on_destroy() {
    // The widget can still be asked for its geometry while it is destroyed.
    auto handler = std::move(on_destroy_);
    // The handler runs while window_ is still set; afterwards is_maximized, inner_size and
    // outer_position answer with an error instead of touching the dead widget.
    if (handler) handler();
    window_ = nullptr;
}

void MainWindow::on_state(unsigned new_state) { state_ = new_state; }

}  // namespace tessary::shell
