#pragma once
// The page's event listeners as the shell keeps them, and the delivery of an
// event into the page. The payload is a JSON text written once by the
// emitter; it is handed to the page as an argument of a function call and
// parsed there, never spliced into script text. UI thread only.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace tessary::shell {

class EventHub {
public:
    explicit EventHub(WebKitWebView* view) : view_(view) {}

    // A new listener of `event`; the page gets its id back.
    uint64_t listen(std::string event);
    // Removes one listener; unknown ids are ignored.
    void unlisten(std::string_view event, uint64_t id);
    // The page (re)loaded: its listeners are gone with it.
    void clear() { listeners_.clear(); }
    bool has_listener(std::string_view event) const;

    // Calls window.__tessaryEvent(name, payload) in the page when it listens
    // for the name; otherwise drops the event.
    void deliver(std::string_view event, std::string payload_json);

private:
    WebKitWebView* view_;
    uint64_t next_id_ = 1;
    std::map<std::string, std::set<uint64_t>, std::less<>> listeners_;
};

}  // namespace tessary::shell
