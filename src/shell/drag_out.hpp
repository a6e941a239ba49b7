#pragma once
// Dragging files out of the window to other programs: a drag of their URIs
// that starts from the press the page is handling, while the left button is
// still held. UI thread only.
#include <string>
#include <vector>

#include "common/result.hpp"

typedef union _GdkEvent GdkEvent;

namespace tessary::shell {

enum class DragMode { copy, move };

class DragOut {
public:
    DragOut();
    ~DragOut();
    DragOut(const DragOut&) = delete;
    DragOut& operator=(const DragOut&) = delete;

    // Starts the drag of `paths` (absolute file paths) from the press `press`
    // (the last button press on the page). Nothing starts when the list is
    // empty or the button is no longer held.
    Result<void> start(const std::vector<std::string>& paths, DragMode mode, GdkEvent* press, bool button_held);

    // Signal body.
    void fill(void* selection_data) const;

private:
    void* source_ = nullptr;  // GtkWidget: an invisible drag source
    std::vector<std::string> uris_;
};

}  // namespace tessary::shell
