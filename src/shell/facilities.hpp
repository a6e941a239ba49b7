#pragma once
// The platform commands the page calls ("plugin:window|minimize" and the
// rest): window control, event listeners, the folder picker and the
// question, dragging files out, opening URLs. Each runs on the UI thread
// after the capability check and answers once through its reply, later
// for the dialogs. Granted keys the page never calls answer with an error.
#include <functional>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "common/json_read.hpp"

namespace tessary::shell {

class MainWindow;
class EventHub;
class DialogAnswers;
class DragOut;

using Reply = std::function<void(CommandAnswer)>;

struct Facilities {
    MainWindow& window;
    EventHub& events;
    DialogAnswers& answers;
    DragOut& drag;

    void run(std::string_view key, const Json& args, Reply reply);
};

// Opens `url` with the system's default handler when the opener's scope
// admits it.
Result<void> open_url_externally(std::string_view url);

// "Command {key} is not available"
std::string not_available_text(std::string_view key);

}  // namespace tessary::shell
