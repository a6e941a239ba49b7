/*
 * Checks the table of compressed page files, the rules that turn a request URL into one of them,
 * and the security headers sent along. Two generated tables are compared with the folders they
 * were built from, while small tables built in the tests bring in damaged or odd content. A
 * request passes from URL to asset name, to a table entry or its fallback, to the decompressed
 * body and its content type. The brotli helper makes input for the decoder, and its results must
 * outlive the tables, which only view the bytes.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "shell/assets.hpp"

namespace tessary::shell {
// Declared outside the unnamed namespace below, where the same name would mean another function
// local to this file.
const AssetTable& fixture_assets();
}

namespace {

using namespace tessary::shell;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string without a failure of its own.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The buffer starts at the library's upper bound for this input, so the encoder has room. `size`
// goes in as the capacity and comes back as the length written, to which the buffer is then cut.
std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const uint8_t*>(data.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A view, not a copy: the string has to outlive it. A temporary is fine only within the same full
// expression, as in the decoder calls below.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The first is the page's own origin, the second the media server's. Both are repeated literally
// in the expected policy and headers, so a change here must be made there too.
const PageOrigins kOrigins{"tessary://localhost", "http://127.0.0.1:4321"};

// Every file of `dir` is in `table` under "/" + its relative path and
// decompresses to exactly its bytes; the table holds nothing else.
void expect_table_matches_folder(const AssetTable& table, const fs::path& dir) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        // For the file assets/index-Fx1.js below `dir` the key is "/assets/index-Fx1.js";
        // generic_string keeps the separator "/".
        const std::string key = "/" + e.path().lexically_relative(dir).generic_string();
        files.insert(key);
        const auto got = table.get(key);
        // A fatal failure leaves only this helper, at the first missing file; the calling test
        // goes on.
        ASSERT_TRUE(got) << key;
        // Compared with == inside EXPECT_TRUE so that a mismatch does not print two whole files.
        EXPECT_TRUE(*got == read_file(e.path())) << key << " differs from the file";
    }
    std::set<std::string> keys;
    for (const AssetEntry& e : table.entries()) keys.insert(std::string(e.key));
    // The loop above finds files missing from the table; comparing the sets also finds entries
    // whose file is gone.
    EXPECT_EQ(keys, files);
    // Entries have to be in ascending key order, and the tables written by hand below keep to it.
    EXPECT_TRUE(std::is_sorted(table.entries().begin(), table.entries().end(),
                               [](const auto& a, const auto& b) { return a.key < b.key; }));
}

TEST(AssetTable, GeneratedFixtureHoldsEveryFileByteForByte) {
    expect_table_matches_folder(fixture_assets(), TESSARY_FIXTURE_PAGE_DIR);
}

TEST(AssetTable, TheProgramsTableIsItsBuildOutputByteForByte) {
    const AssetTable& table = embedded_assets();
    expect_table_matches_folder(table, TESSARY_ASSETS_DIST_DIR);
    ASSERT_TRUE(table.find("/index.html"));
    // The window icon is decoded from the page's favicon: a 32 x 32 PNG.
    const auto icon = table.get("/favicon.png");
    ASSERT_TRUE(icon);
    // Guards the substr calls, which need the first 24 bytes: 8 of signature, 8 of chunk length
    // and type, then width and height with 4 each.
    ASSERT_GE(icon->size(), 24u);
    EXPECT_EQ(icon->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Both numbers are big-endian, so 00 00 00 20 is 32. The explicit length keeps the NUL bytes
    // in the expected string.
    EXPECT_EQ(icon->substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));
}

// The table itself adds no slash, ignores no case and knows no start page; such leniency belongs
// to serve_app_request.
TEST(AssetTable, LookupIsAnExactMatch) {
    const AssetTable& t = fixture_assets();
    EXPECT_TRUE(t.find("/index.html"));
    EXPECT_TRUE(t.find("/assets/index-Fx1.js"));
    for (const char* key : {"index.html", "/index.htm", "/index.html/", "/Index.html", "/assets",
                            "/assets/", "", "/"})
        EXPECT_FALSE(t.find(key)) << key;
    EXPECT_FALSE(t.get("/missing.js"));
}

TEST(AssetTable, ServesTheRequestedAssetOrItsFallback) {
    struct Case {
        const char* url;
        const char* key;
        const char* type;
    };
    // The query and fragment are cut off before percent decoding, so %3F stays part of the name:
    // "favicon.png?v=1" exists nowhere and gets the start page. One trailing slash is dropped, so
    // index-Fx1.js/ still finds the script, but with two a slash remains and the start page is
    // served. "about" finds about.html, and "guide" finds the index.html in its folder.
    const Case cases[] = {
        {"tessary://localhost/", "/index.html", "text/html"},
        {"tessary://localhost", "/index.html", "text/html"},
        {"tessary://localhost/index.html", "/index.html", "text/html"},
        {"tessary://localhost/assets/index-Fx1.js?v=3&x=/favicon.png", "/assets/index-Fx1.js",
         "text/javascript"},
        {"tessary://localhost/assets/index-Fx1.css#top", "/assets/index-Fx1.css", "text/css"},
        {"tessary://localhost/favicon%2Epng", "/favicon.png", "image/png"},
        {"tessary://localhost/favicon%2epng?", "/favicon.png", "image/png"},
        {"tessary://localhost/assets/caf%C3%A9%20%231.txt", "/assets/café #1.txt", "text/plain"},
        // Pages by name, as a folder, and whatever names nothing.
        {"tessary://localhost/about", "/about.html", "text/html"},
        {"tessary://localhost/guide/", "/guide/index.html", "text/html"},
        {"tessary://localhost/guide", "/guide/index.html", "text/html"},
        {"tessary://localhost/settings/page", "/index.html", "text/html"},
        {"tessary://localhost/assets/", "/index.html", "text/html"},
        {"tessary://localhost/assets/index-Fx1.js/", "/assets/index-Fx1.js", "text/javascript"},
        {"tessary://localhost/assets/index-Fx1.js//", "/index.html", "text/html"},
        {"tessary://localhost/favicon.png%3Fv=1", "/index.html", "text/html"},
        {"tessary://localhost/%FF%FE", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto a = serve_app_request(fixture_assets(), c.url, kOrigins);
        ASSERT_TRUE(a) << a.error();
        // The key is that of the asset actually served, so a fallback is visible to the caller.
        EXPECT_EQ(a->key, c.key);
        EXPECT_EQ(a->content_type, c.type);
        // The + 1 skips the leading slash; joining a path that starts with "/" would discard the
        // folder.
        EXPECT_TRUE(a->body == read_file(fs::path(TESSARY_FIXTURE_PAGE_DIR) / (c.key + 1)));
        // Fallbacks carry the same headers as direct hits.
        EXPECT_EQ(a->headers, app_scheme_headers(kOrigins));
    }
}

TEST(AssetTable, NameOfAUrl) {
    // An empty name becomes index.html, and %2F decodes to a real slash. Escapes that are not two
    // hex digits, such as %zz and %4, stay as written. A decoded byte that is not valid UTF-8
    // turns into U+FFFD, the bytes EF BF BD.
    const std::pair<const char*, std::string> cases[] = {
        {"tessary://localhost", "index.html"},
        {"tessary://localhost/", "index.html"},
        {"tessary://localhost/?q#f", "index.html"},
        {"tessary://localhost/a%2Fb/", "a/b"},
        {"tessary://localhost/a%zz%4", "a%zz%4"},
        {"tessary://localhost/%E3%81%82", "\xe3\x81\x82"},
        {"tessary://localhost/x%C3", "x\xef\xbf\xbd"},
        {"tessary://localhost/a#b?c", "a"},
        {"/favicon.png", "favicon.png"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(asset_name_of_url(url), name) << url;
}

TEST(AppOrigin, TheBareOriginIsThePagesOwnAndGainsItsSlash) {
    struct Case {
        const char* url;
        // An empty rest and no rest are different answers: the bare origin is the page's own with
        // nothing after it, while nullopt marks a foreign URL.
        std::optional<std::string_view> rest;
        const char* address;
    };
    // What follows the origin has to be nothing or start with "/", "?" or "#". A plain prefix test
    // would also accept localhost.example and localhost:8080.
    const Case cases[] = {
        {"tessary://localhost", "", "tessary://localhost/"},
        {"tessary://localhost?from=menu#top", "?from=menu#top", "tessary://localhost/?from=menu#top"},
        {"tessary://localhost#top", "#top", "tessary://localhost/#top"},
        {"tessary://localhost/", "/", "tessary://localhost/"},
        {"tessary://localhost/ipc/get_items", "/ipc/get_items", "tessary://localhost/ipc/get_items"},
        // Other origins, however alike, are not the page's.
        {"tessary://localhost.example/", std::nullopt, "tessary://localhost.example/"},
        {"tessary://localhost:8080/", std::nullopt, "tessary://localhost:8080/"},
        {"tessary://localhos", std::nullopt, "tessary://localhos"},
        {"https://localhost/", std::nullopt, "https://localhost/"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app_origin_rest(c.url), c.rest) << c.url;
        // Only the page's own URLs without a path gain the slash; foreign ones come back
        // unchanged.
        EXPECT_EQ(page_address(c.url), c.address) << c.url;
    }
    // What the bare origin's address is loaded as serves the start page.
    const auto a = serve_app_request(fixture_assets(), page_address("tessary://localhost?x"), kOrigins);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->key, "/index.html");
}

TEST(AssetTable, DamagedDataCountsAsMissing) {
    const std::string page = brotli("<!doctype html><p>start</p>");
    const std::string text = brotli("plain words");
    // Half of a valid stream: it starts well and breaks off, so the damage shows only while
    // decoding.
    const std::string damaged = page.substr(0, page.size() / 2);
    // The entries point into the strings above, which therefore have to live as long as the
    // tables.
    const AssetEntry good_index[] = {{"/index.html", bytes_of(page)}, {"/t.txt", bytes_of(text)}};
    const AssetEntry bad_index[] = {{"/index.html", bytes_of(damaged)},
                                    {"/t.txt", bytes_of(damaged)}};

    const auto t = serve_app_request(AssetTable(good_index), "tessary://localhost/t.txt", kOrigins);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->body, "plain words");
    EXPECT_EQ(t->content_type, "text/plain");

    // A damaged asset falls through to the start page; a damaged start page
    // fails the request with the name asked for.
    const auto fallback =
        serve_app_request(AssetTable(std::span(bad_index).first(1)), "tessary://localhost/x", kOrigins);
    // This table holds only the damaged start page, so neither "x" nor its fallback can be served.
    ASSERT_FALSE(fallback);
    EXPECT_EQ(fallback.error(), "asset not found: x");
    const auto r = serve_app_request(AssetTable(bad_index), "tessary://localhost/t.txt", kOrigins);
    ASSERT_FALSE(r);
    // The error names the asset asked for, not the start page that failed last.
    EXPECT_EQ(r.error(), "asset not found: t.txt");
    const auto root = serve_app_request(AssetTable(bad_index), "tessary://localhost/", kOrigins);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(), "asset not found: index.html");
}

TEST(AssetTable, HtmlIsServedAsValidUtf8AndSignaturesDecideTheType) {
    const std::string page = brotli("<!DOCTYPE html><p>\xff</p>");
    // Eight signature bytes and four dots are no complete image, so the type can only come from
    // the signature, against the extension .js.
    const std::string png = brotli(std::string("\x89PNG\r\n\x1a\n....", 12));
    const AssetEntry entries[] = {{"/index.html", bytes_of(page)}, {"/logo.js", bytes_of(png)}};
    const AssetTable table(entries);
    const auto p = serve_app_request(table, "tessary://localhost/", kOrigins);
    ASSERT_TRUE(p);
    // The lone byte FF is replaced by U+FFFD, and the markup around it stays as it was.
    EXPECT_EQ(p->body, "<!DOCTYPE html><p>\xef\xbf\xbd</p>");
    const auto l = serve_app_request(table, "tessary://localhost/logo.js", kOrigins);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->content_type, "image/png");
}

TEST(BrotliDecompress, RefusesBrokenExtendedAndOversizedStreams) {
    // 3 MiB of "a" with another letter every 4099 bytes: "b" at 0, "f" at 4099, "c" at 8198. The
    // changes let the comparison notice blocks that were lost or swapped.
    std::string big(3 << 20, 'a');
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('b' + i % 7);
    const std::string c = brotli(big);
    ASSERT_LT(c.size(), big.size() / 50);  // the buffer must grow many times
    const auto whole = brotli_decompress(bytes_of(c));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(*whole == big);

    // The limit is inclusive: exactly the content's size passes, one byte less fails.
    EXPECT_TRUE(brotli_decompress(bytes_of(c), big.size()));
    EXPECT_FALSE(brotli_decompress(bytes_of(c), big.size() - 1));
    // A stream must end exactly where its data ends; one byte short and one byte extra are both
    // refused.
    EXPECT_FALSE(brotli_decompress(bytes_of(c.substr(0, c.size() - 1))));
    EXPECT_FALSE(brotli_decompress(bytes_of(c + "x")));
    EXPECT_FALSE(brotli_decompress(bytes_of(std::string("not brotli at all"))));
    const auto empty = brotli_decompress(bytes_of(brotli("")));
    // Empty content is a success holding an empty string, distinct from the failures above.
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

// The directives of a policy, by name.
std::map<std::string, std::string> directives(const std::string& policy) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos < policy.size()) {
        std::size_t end = policy.find(';', pos);
        // The last directive may come without a closing semicolon.
        if (end == std::string::npos) end = policy.size();
        std::string d = policy.substr(pos, end - pos);
        d.erase(0, d.find_first_not_of(' '));
        const std::size_t sp = d.find(' ');
        // A repeated name is reported because the map would silently keep the later value, whereas
        // browsers apply the first.
        EXPECT_FALSE(out.count(d.substr(0, sp))) << "repeated " << d;
        // For "object-src 'none'" the name ends at the first space and the rest is the value.
        // Without a space the whole text is the name and the value is empty.
        out[d.substr(0, sp)] = sp == std::string::npos ? "" : d.substr(sp + 1);
        pos = end + 1;
    }
    return out;
}

TEST(ContentSecurityPolicy, ScriptsFromThePageMediaFromTheServerNoObjectsNoFrames) {
    auto d = directives(content_security_policy(kOrigins));
    // Values are compared as text, so the order of the sources counts. media-src leaves out the
    // page's own origin, and only style-src allows inline content.
    const std::pair<const char*, const char*> expected[] = {
        {"default-src", "'self' tessary://localhost"},
        {"script-src", "'self' tessary://localhost"},
        {"style-src", "'self' tessary://localhost 'unsafe-inline'"},
        {"img-src", "'self' tessary://localhost http://127.0.0.1:4321 data: blob:"},
        {"media-src", "http://127.0.0.1:4321 data: blob:"},
        {"connect-src", "'self' tessary://localhost http://127.0.0.1:4321"},
        {"object-src", "'none'"},
        {"frame-src", "'none'"},
        {"child-src", "'none'"},
        {"frame-ancestors", "'none'"},
        {"base-uri", "'none'"},
    };
    // A directive missing from the policy reads as an empty string through operator[] and fails
    // here, which is also why `d` is not const.
    for (const auto& [name, value] : expected) EXPECT_EQ(d[name], value) << name;

    const auto h = app_scheme_headers(kOrigins);
    // Must be fatal, since the next lines index both headers.
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0], std::make_pair(std::string("Access-Control-Allow-Origin"),
                                   std::string("tessary://localhost")));
    EXPECT_EQ(h[1].first, "Content-Security-Policy");
}

}  // namespace
