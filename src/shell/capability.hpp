#pragma once
// The capability of the window "main": which platform commands the page may
// call, and the check every request from a page passes on the UI thread
// before anything runs. Fixed at build time; nothing changes it at run time.
#include <span>
#include <string>
#include <string_view>

namespace tessary::shell {

// Where a request comes from: a page the shell serves itself, or anything
// else.
enum class Origin { local, remote };

// The page's origin as the bridge sees it. The app origin without a path
// ("tessary://localhost").
inline constexpr std::string_view kAppOrigin = "tessary://localhost";

// Local when the sending web view shows a page of the app origin and the
// request's Origin header, when it carries one, names the app origin too.
Origin request_origin(std::string_view page_uri, std::string_view origin_header, bool has_origin_header);

// One entry of the grant table. Every entry of this capability is bound to
// the local origin and the window label "main".
struct Grant {
    Origin origin;
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
};

struct GrantEntry {
    std::string_view key;
    const Grant* grant;
};

// The granted platform commands, sorted by key.
std::span<const GrantEntry> granted_commands();
// The denied ones: none.
std::span<const GrantEntry> denied_commands();

// The opener's scope: the URL patterns it may open ("*" is any run of
// characters, "/" included).
std::span<const std::string_view> opener_url_patterns();
bool opener_allows(std::string_view url);

// "*" matches any run of characters (also none), "?" one character.
bool wildcard_match(std::string_view pattern, std::string_view text);

struct CommandRequest {
    std::string_view key;
    std::string_view window_label;
    std::string_view webview_label;
    Origin origin;
};

enum class Verdict {
    app_command,       // a bare key from the served page: to the command dispatcher
    platform_command,  // a granted platform command: run by its facility
    refused,
};

Verdict check_command(const CommandRequest& request);

// "Command {key} not allowed by ACL"
std::string not_allowed_text(std::string_view key);

}  // namespace tessary::shell
