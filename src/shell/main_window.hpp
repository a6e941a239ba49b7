#pragma once
// The window "main": an undecorated dark GTK window holding the web view.
// It answers the back end's window queries and the set-up hook's requests
// in physical pixels, resizes from a few pixels at its edges (it has no
// frame to grab), remembers the last button press for moves and drags, and
// reports its moves, resizes and focus changes to the page. UI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/startup.hpp"
#include "commands/window_state.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef union _GdkEvent GdkEvent;

namespace tessary::shell {

// The configured window, in logical pixels.
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 800;
inline constexpr int kWindowMinHeight = 550;
// How far from the web view's border a press starts a resize.
inline constexpr int kResizeBorder = 5;

class MainWindow final : public AppWindow, public WindowControl {
public:
    // Wraps `view` (already configured) in a new hidden window.
    explicit MainWindow(WebKitWebView* view);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* gtk_window() const;
    WebKitWebView* view() const { return view_; }

    // AppWindow. A minimised window has no inner area: inner_size fails.
    Result<bool> is_maximized() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<PhysicalPosition> outer_position() const override;
    double scale_factor() const override;

    // WindowControl (the set-up hook's requests).
    Result<void> maximize() override;
    Result<void> set_inner_size(PhysicalSize size) override;
    Result<void> set_outer_position(PhysicalPosition position) override;
    Result<void> show() override;

    bool is_minimized() const;
    void minimize();
    void toggle_maximize();
    // Asks the window to close, as the window manager's close button does.
    void request_close();
    // Starts a window move with the held left button; false when the button
    // is no longer held.
    bool start_dragging();
    bool left_button_held() const;
    // The last button press on the web view (owned by the window), or null.
    GdkEvent* last_press() const { return last_press_.get(); }

    // Window notifications: name and JSON payload ("window-moved" and so on).
    void set_notify(std::function<void(const char* event, std::string payload)> notify) {
        notify_ = std::move(notify);
    }
    // The close request and the destruction.
    void set_close_handlers(std::function<void()> on_close_request, std::function<void()> on_destroy) {
        on_close_request_ = std::move(on_close_request);
        on_destroy_ = std::move(on_destroy);
    }

    // Signal bodies (public for the C callbacks).
    bool on_button_press(GdkEvent* event);
    bool on_motion(GdkEvent* event);
    void on_configure(int x, int y, int width, int height);
    void on_focus(bool focused);
    bool on_delete();
    void on_destroy();
    void on_state(unsigned new_state);

private:
    std::optional<int> edge_at(double x, double y) const;

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    struct EventFree {
        void operator()(GdkEvent* event) const;
    };
    std::unique_ptr<GdkEvent, EventFree> last_press_;
    unsigned state_ = 0;
    bool cursor_set_ = false;
    std::optional<std::pair<int, int>> last_position_;
    std::optional<std::pair<int, int>> last_size_;
    std::function<void(const char*, std::string)> notify_;
    std::function<void()> on_close_request_;
    std::function<void()> on_destroy_;
};

}  // namespace tessary::shell
