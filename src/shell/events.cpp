/*
 * Keeps a set of listener ids for each event name and calls a function in the page when a
 * listened-for event is delivered. The name and the payload travel as named arguments of an
 * asynchronous script call whose result is not awaited. An event nobody listens for is dropped
 * before any GVariant is built.
 */
#include "shell/events.hpp"

#include <webkit2/webkit2.h>

namespace tessary::shell {

namespace {

// The variables name and payload are bound by the dictionary keys in deliver(), so both places
// must change together.
constexpr const char* kDispatchScript = "window.__tessaryEvent && window.__tessaryEvent(name, payload);";

// A string GVariant over the payload's own bytes, without copying them.
GVariant* string_variant_taking(std::string text) {
    // The size includes the terminating zero a GVariant string needs: the text null takes 5 bytes.
    // The lambda frees the string with the variant.
    auto* owned = new std::string(std::move(text));
    return g_variant_new_from_data(G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
                                   [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

}  // namespace

uint64_t EventHub::listen(std::string event) {
    // Ids are unique across all events and clear() does not restart them, so an old id cannot
    // remove a newer listener.
    const uint64_t id = next_id_++;
    listeners_[std::move(event)].insert(id);
    return id;
}

void EventHub::unlisten(std::string_view event, uint64_t id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(id);
    // An empty set must go, because has_listener() only looks for the key.
    if (it->second.empty()) listeners_.erase(it);
}

bool EventHub::has_listener(std::string_view event) const { return listeners_.find(event) != listeners_.end(); }

void EventHub::deliver(std::string_view event, std::string payload_json) {
    if (!view_ || !has_listener(event)) return;
    // A payload that is not valid UTF-8 cannot travel as a GVariant string.
    if (!g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    const std::string name(event);
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", string_variant_taking(std::move(payload_json)));
    webkit_web_view_call_async_javascript_function(view_, kDispatchScript, -1, g_variant_builder_end(&args),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tessary::shell
