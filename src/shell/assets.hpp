#pragma once
// The page's build output, compressed into the program, and the rule by which
// the app scheme serves it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace tessary::shell {

// One embedded file: its key ("/index.html": the path inside the build
// output with a leading "/") and one complete Brotli stream of its bytes.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

// A read-only table of assets, sorted by key byte by byte, built at build time
// by tessary-embed-assets. Lookups are exact matches.
class AssetTable {
public:
    constexpr explicit AssetTable(std::span<const AssetEntry> sorted_entries)
        : entries_(sorted_entries) {}

    // Every entry, in key order.
    std::span<const AssetEntry> entries() const { return entries_; }
    // The entry whose key equals `key` byte for byte, or null.
    const AssetEntry* find(std::string_view key) const;
    // The decompressed bytes of the asset, or nothing when the key is not in
    // the table or its data does not decompress.
    std::optional<std::string> get(std::string_view key) const;

private:
    std::span<const AssetEntry> entries_;
};

// The table of frontend/dist (the test page while frontend/ is absent),
// generated at build time.
const AssetTable& embedded_assets();

// Largest decompressed asset accepted; a stream that grows past it counts as
// not decompressing.
inline constexpr std::size_t kMaxAssetBytes = 64u << 20;

// One whole Brotli stream decompressed, or nothing when it is damaged,
// truncated, followed by extra bytes, or larger than `limit`.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data,
                                             std::size_t limit = kMaxAssetBytes);

// The origins a page of the app scheme deals with.
struct PageOrigins {
    std::string app = "tessary://localhost";
    // The media server's origin, "http://127.0.0.1:PORT".
    std::string media;
};

// The content security policy of every app-scheme answer: scripts, styles,
// fonts and fetches only from the app origin (fetches also from the media
// server), images and media from the media server and data:/blob: URLs
// (images also from the app origin), inline style attributes allowed, no
// plugins, no frames, no form posts, no <base>.
std::string content_security_policy(const PageOrigins& origins);

// The headers every app-scheme answer carries, asset or command answer:
// the page's own origin as the allowed cross-origin origin, and the policy.
std::vector<std::pair<std::string, std::string>> app_scheme_headers(const PageOrigins& origins);

// What follows the app origin in a URL of it: "" for the bare origin,
// "?x" for "tessary://localhost?x", "/index.html#y" for
// "tessary://localhost/index.html#y"; nothing for a URL of another origin
// (such as "tessary://localhost.example/").
std::optional<std::string_view> app_origin_rest(std::string_view url);

// The address a navigation of the app origin is loaded at: the bare origin
// gains its "/" (only "tessary://localhost/..." pages get the page's globals
// and may send commands); any other URL of the origin is kept as it is.
std::string page_address(std::string_view url);

// The asset name a request names: the URL without query, fragment and origin,
// one trailing "/" removed, percent-decoded (invalid UTF-8 becomes U+FFFD),
// without its leading "/"; "index.html" when nothing remains.
std::string asset_name_of_url(std::string_view url);

struct AppSchemeAnswer {
    std::string key;  // the asset served ("/index.html")
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Serves one app-scheme request (the URL as the web view gives it, such as
// "tessary://localhost/assets/index-x.js?v=1"): the first of the name, the
// name + ".html", the name + "/index.html" and "index.html" that is in the
// table and decompresses, with its content type (from the bytes' signature,
// else from the served key's extension) and `app_scheme_headers`. Fails with
// "asset not found: " + the name when none of them gives an asset.
Result<AppSchemeAnswer> serve_app_request(const AssetTable& table, std::string_view url,
                                          const PageOrigins& origins);

}  // namespace tessary::shell
