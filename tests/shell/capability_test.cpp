// The grant test every page request passes before it runs.
#include <gtest/gtest.h>

#include "shell/capability.hpp"

namespace tessary::shell {
namespace {

// `what` is printed when a case fails, since the request alone does not tell which rule it was
// meant to show.
struct Case {
    const char* what;
    CommandRequest request;
    Verdict verdict;
};

TEST(Capability, ChecksKeyLabelAndOrigin) {
    // A "plugin:" command passes only if its whole key is granted, the label is "main" and the
    // origin is local. Keys are compared in full: "plugin:window|clos" is refused although it
    // begins a granted one. A bare name such as "get_items" depends on the origin alone, so it
    // passes with empty labels and is refused from a remote origin.
    const Case cases[] = {
        {"granted window command", {"plugin:window|close", "main", "main", Origin::local}, Verdict::platform_command},
        {"granted event command", {"plugin:event|listen", "main", "main", Origin::local}, Verdict::platform_command},
        {"granted, never used by the page", {"plugin:fs|exists", "main", "main", Origin::local},
         Verdict::platform_command},
        {"not in the table", {"plugin:window|set_title", "main", "main", Origin::local}, Verdict::refused},
        {"not granted though close by name", {"plugin:window|start_resize_dragging", "main", "main", Origin::local},
         Verdict::refused},
        {"unknown facility", {"plugin:nothing|close", "main", "main", Origin::local}, Verdict::refused},
        {"prefix of a granted key", {"plugin:window|clos", "main", "main", Origin::local}, Verdict::refused},
        {"wrong window label", {"plugin:window|close", "other", "other", Origin::local}, Verdict::refused},
        {"label only similar", {"plugin:window|close", "main2", "main", Origin::local}, Verdict::refused},
        {"empty label", {"plugin:window|minimize", "", "", Origin::local}, Verdict::refused},
        {"foreign origin, platform command", {"plugin:window|close", "main", "main", Origin::remote},
         Verdict::refused},
        {"foreign origin, app command", {"get_items", "main", "main", Origin::remote}, Verdict::refused},
        {"app command from the page", {"get_items", "main", "main", Origin::local}, Verdict::app_command},
        {"app command needs no label", {"get_items", "", "", Origin::local}, Verdict::app_command},
        // Unknown bare names go on to the dispatcher, which answers "Command foo not found".
        {"unknown app command", {"foo", "main", "main", Origin::local}, Verdict::app_command},
    };
    for (const Case& c : cases) EXPECT_EQ(check_command(c.request), c.verdict) << c.what;
}

// The page receives this sentence as the error, with the full key in it, so its wording is fixed
// here.
TEST(Capability, RefusalText) {
    EXPECT_EQ(not_allowed_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(Capability, TheKeysThePageUsesAreGranted) {
    // Taking one of these out of the grant table would make the page's own call come back as
    // refused.
    for (const char* key :
         {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
          "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:window|is_maximized",
          "plugin:window|outer_position", "plugin:window|inner_size", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:dialog|open", "plugin:dialog|message", "plugin:drag|start_drag",
          "plugin:opener|open_url"})
        EXPECT_EQ(check_command({key, "main", "main", Origin::local}), Verdict::platform_command) << key;
}

TEST(Capability, RequestOrigin) {
    struct O {
        const char* page;
        const char* header;  // nullptr: no Origin header
        Origin origin;
    };
    const O cases[] = {
        {"tessary://localhost/index.html", "tessary://localhost", Origin::local},
        {"tessary://localhost/", nullptr, Origin::local},
        {"tessary://localhost/index.html", "http://evil.example", Origin::remote},
        {"tessary://localhost/index.html", "null", Origin::remote},
        {"tessary://localhostevil/index.html", nullptr, Origin::remote},
        {"tessary://localhost", nullptr, Origin::remote},
        {"http://localhost/index.html", "tessary://localhost", Origin::remote},
        {"", nullptr, Origin::remote},
    };
    // The last argument separates a missing header from an empty one, as both arrive as "" in the
    // second.
    for (const O& c : cases)
        EXPECT_EQ(request_origin(c.page, c.header ? c.header : "", c.header != nullptr), c.origin)
            << c.page << " / " << (c.header ? c.header : "(none)");
}

TEST(Capability, OpenerScopeAndWildcards) {
    // Only the beginning of the address is tied to a scheme; whatever follows is accepted, be it a
    // path, a query or a phone number.
    EXPECT_TRUE(opener_allows("https://example.com/a/b?c#d"));
    EXPECT_TRUE(opener_allows("http://x"));
    EXPECT_TRUE(opener_allows("mailto:someone@example.com"));
    EXPECT_TRUE(opener_allows("tel:+81-3-0000"));
    EXPECT_FALSE(opener_allows("file:///etc/passwd"));
    EXPECT_FALSE(opener_allows("ftp://example.com/"));
    EXPECT_FALSE(opener_allows("javascript:alert(1)"));
    EXPECT_FALSE(opener_allows("HTTPS://example.com"));  // patterns are exact text
    // The text is not trimmed first, so a leading space already breaks the match.
    EXPECT_FALSE(opener_allows(" https://example.com"));

    EXPECT_TRUE(wildcard_match("*", ""));
    // The stars take "XX" and "YY". The next case lacks the final "c" and fails, because a pattern
    // has to cover the text to its end.
    EXPECT_TRUE(wildcard_match("a*b*c", "aXXbYYc"));
    EXPECT_FALSE(wildcard_match("a*b*c", "aXXbYY"));
    EXPECT_TRUE(wildcard_match("m?in", "main"));
    // A pattern longer than the text fails too; only a star can match nothing.
    EXPECT_FALSE(wildcard_match("main", "mai"));
}

}  // namespace
}  // namespace tessary::shell
