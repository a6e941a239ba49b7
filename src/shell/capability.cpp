/*
 * Decides whether a command from a page may run and which side handles it. request_origin
 * classifies the sender as local or remote, and check_command combines such an origin with the
 * command key and the window and web view labels. Keys are looked up by binary search in constant
 * tables, while labels and opener URLs go through the same wildcard matcher. All the data is fixed
 * at compile time, so the functions can be called in any order and from any thread.
 */
#include "shell/capability.hpp"

#include <algorithm>
#include <array>

namespace tessary::shell {

namespace {

// Grant stores only a span, so this array has to live as long as the grant that refers to it.
constexpr std::array<std::string_view, 1> kMainWindow = {"main"};
// The web view pattern list is empty and so matches nothing, which leaves the window label "main"
// as the only way to satisfy this grant.
constexpr Grant kLocalMain{Origin::local, kMainWindow, {}};

// Gives each key a pointer to the one shared grant, so a change to kLocalMain changes the terms
// for the whole table.
#define G(key) GrantEntry { key, &kLocalMain }

// Sorted by key (checked below); every entry carries the same grant.
constexpr std::array kGranted = {
    G("plugin:app|bundle_type"),
    G("plugin:app|identifier"),
    G("plugin:app|name"),
    G("plugin:app|register_listener"),
    G("plugin:app|remove_listener"),
    G("plugin:app|shell_version"),
    G("plugin:app|supports_multiple_windows"),
    G("plugin:app|version"),
    G("plugin:dialog|message"),
    G("plugin:dialog|open"),
    G("plugin:dialog|save"),
    G("plugin:drag|start_drag"),
    G("plugin:event|emit"),
    G("plugin:event|emit_to"),
    G("plugin:event|listen"),
    G("plugin:event|unlisten"),
    G("plugin:fs|exists"),
    G("plugin:fs|mkdir"),
    G("plugin:fs|read_dir"),
    G("plugin:fs|read_file"),
    G("plugin:fs|read_text_file"),
    G("plugin:fs|read_text_file_lines"),
    G("plugin:fs|read_text_file_lines_next"),
    G("plugin:image|from_bytes"),
    G("plugin:image|from_path"),
    G("plugin:image|new"),
    G("plugin:image|rgba"),
    G("plugin:image|size"),
    G("plugin:menu|append"),
    G("plugin:menu|create_default"),
    G("plugin:menu|get"),
    G("plugin:menu|insert"),
    G("plugin:menu|is_checked"),
    G("plugin:menu|is_enabled"),
    G("plugin:menu|items"),
    G("plugin:menu|new"),
    G("plugin:menu|popup"),
    G("plugin:menu|prepend"),
    G("plugin:menu|remove"),
    G("plugin:menu|remove_at"),
    G("plugin:menu|set_accelerator"),
    G("plugin:menu|set_as_app_menu"),
    G("plugin:menu|set_as_help_menu_for_nsapp"),
    G("plugin:menu|set_as_window_menu"),
    G("plugin:menu|set_as_windows_menu_for_nsapp"),
    G("plugin:menu|set_checked"),
    G("plugin:menu|set_enabled"),
    G("plugin:menu|set_icon"),
    G("plugin:menu|set_text"),
    G("plugin:menu|text"),
    G("plugin:opener|open_url"),
    G("plugin:opener|reveal_item_in_dir"),
    G("plugin:path|basename"),
    G("plugin:path|dirname"),
    G("plugin:path|extname"),
    G("plugin:path|is_absolute"),
    G("plugin:path|join"),
    G("plugin:path|normalize"),
    G("plugin:path|resolve"),
    G("plugin:path|resolve_directory"),
    G("plugin:resources|close"),
    G("plugin:tray|get_by_id"),
    G("plugin:tray|new"),
    G("plugin:tray|remove_by_id"),
    G("plugin:tray|set_icon"),
    G("plugin:tray|set_icon_as_template"),
    G("plugin:tray|set_icon_with_as_template"),
    G("plugin:tray|set_menu"),
    G("plugin:tray|set_show_menu_on_left_click"),
    G("plugin:tray|set_temp_dir_path"),
    G("plugin:tray|set_title"),
    G("plugin:tray|set_tooltip"),
    G("plugin:tray|set_visible"),
    G("plugin:webview|get_all_webviews"),
    G("plugin:webview|internal_toggle_devtools"),
    G("plugin:webview|webview_position"),
    G("plugin:webview|webview_size"),
    G("plugin:window|activity_name"),
    G("plugin:window|available_monitors"),
    G("plugin:window|close"),
    G("plugin:window|current_monitor"),
    G("plugin:window|cursor_position"),
    G("plugin:window|get_all_windows"),
    G("plugin:window|inner_position"),
    G("plugin:window|inner_size"),
    G("plugin:window|internal_toggle_maximize"),
    G("plugin:window|is_always_on_top"),
    G("plugin:window|is_closable"),
    G("plugin:window|is_decorated"),
    G("plugin:window|is_enabled"),
    G("plugin:window|is_focused"),
    G("plugin:window|is_fullscreen"),
    G("plugin:window|is_maximizable"),
    G("plugin:window|is_maximized"),
    G("plugin:window|is_minimizable"),
    G("plugin:window|is_minimized"),
    G("plugin:window|is_resizable"),
    G("plugin:window|is_visible"),
    G("plugin:window|maximize"),
    G("plugin:window|minimize"),
    G("plugin:window|monitor_from_point"),
    G("plugin:window|outer_position"),
    G("plugin:window|outer_size"),
    G("plugin:window|primary_monitor"),
    G("plugin:window|scale_factor"),
    G("plugin:window|scene_identifier"),
    G("plugin:window|set_position"),
    G("plugin:window|set_size"),
    G("plugin:window|start_dragging"),
    G("plugin:window|theme"),
    G("plugin:window|title"),
    G("plugin:window|toggle_maximize"),
    G("plugin:window|unmaximize"),
};

#undef G

constexpr bool by_key(const GrantEntry& a, const GrantEntry& b) { return a.key < b.key; }
// find_entry would miss existing keys in an unsorted table, so a misplaced entry stops the build.
// A key that is the beginning of another comes first: "plugin:fs|read_text_file" stands before
// "plugin:fs|read_text_file_lines".
static_assert(std::is_sorted(kGranted.begin(), kGranted.end(), by_key), "grant table must stay sorted");
// Comparing neighbours is enough because sorting puts equal keys side by side. With a duplicate,
// the lookup would reach only the first of the two.
static_assert(std::adjacent_find(kGranted.begin(), kGranted.end(),
                                 [](const GrantEntry& a, const GrantEntry& b) { return a.key == b.key; }) ==
                  kGranted.end(),
              "grant table keys must be unique");
// Adding or removing a command fails the build until this count is changed as well.
static_assert(kGranted.size() == 113);

constexpr std::array<std::string_view, 4> kOpenerUrls = {"mailto:*", "tel:*", "http://*", "https://*"};

const GrantEntry* find_entry(std::span<const GrantEntry> table, std::string_view key) {
    // The result may be the next larger key or the end, so equality is checked before a pointer
    // into the table is returned.
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const GrantEntry& e, std::string_view k) { return e.key < k; });
    return it != table.end() && it->key == key ? &*it : nullptr;
}

// An empty pattern list gives false, so a grant without patterns of one kind cannot match through
// that kind.
bool any_pattern_matches(std::span<const std::string_view> patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view p) { return wildcard_match(p, label); });
}

bool matches(const Grant& g, const CommandRequest& r) {
    // The origin must always agree; after that, either a matching window label or a matching web
    // view label is enough.
    if (g.origin != r.origin) return false;
    return any_pattern_matches(g.window_patterns, r.window_label) ||
           any_pattern_matches(g.webview_patterns, r.webview_label);
}

}  // namespace

Origin request_origin(std::string_view page_uri, std::string_view origin_header, bool has_origin_header) {
    // The page itself must be served by the app scheme: "tessary://localhost/..."
    const bool page_local = page_uri.size() > kAppOrigin.size() && page_uri.substr(0, kAppOrigin.size()) == kAppOrigin &&
                            page_uri[kAppOrigin.size()] == '/';
    if (!page_local) return Origin::remote;
    // A frame of another origin inside the page would send its own origin.
    if (has_origin_header && origin_header != kAppOrigin) return Origin::remote;
    // A request without an Origin header gets here on the strength of the page URI alone.
    return Origin::local;
}

std::span<const GrantEntry> granted_commands() { return kGranted; }
std::span<const GrantEntry> denied_commands() { return {}; }
std::span<const std::string_view> opener_url_patterns() { return kOpenerUrls; }

bool opener_allows(std::string_view url) {
    return any_pattern_matches(kOpenerUrls, url);
}

// For "a*c" and "abcc", the star first takes nothing, then "b" fails against "c" and the star
// grows to "b". The first "c" matches but ends the pattern too early, so the star grows to "bc"
// and the last "c" completes the match. "?" stands for one byte, not one UTF-8 character.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Greedy match with one backtrack point: the last "*" seen.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // Goes back to just after the star and lets it take one more byte of text. mark only
            // moves forward, so the retries come to an end.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars have been skipped, since they may match nothing: "tel:*" accepts "tel:". Any
    // other remaining pattern byte means the text was too short.
    return p == pattern.size();
}

Verdict check_command(const CommandRequest& r) {
    // substr shortens the range for keys under seven bytes, so a short or empty key simply
    // compares unequal.
    const bool platform = r.key.substr(0, 7) == "plugin:";
    // A bare key from a local page is decided here, without a look at the tables or the labels.
    if (!platform && r.origin == Origin::local) return Verdict::app_command;
    // Checked before the grants so that a denial wins over a grant for the same key. Only the
    // origin is compared here, not the labels.
    if (const GrantEntry* d = find_entry(denied_commands(), r.key); d && d->grant->origin == r.origin)
        return Verdict::refused;
    const GrantEntry* g = find_entry(granted_commands(), r.key);
    // Remote requests also reach this point, but every entry in the table carries a local grant,
    // so they end up refused whatever their key.
    if (g && matches(*g->grant, r)) return platform ? Verdict::platform_command : Verdict::app_command;
    return Verdict::refused;
}

std::string not_allowed_text(std::string_view key) {
    std::string out = "Command ";
    out += key;
    out += " not allowed by ACL";
    return out;
}

}  // namespace tessary::shell
