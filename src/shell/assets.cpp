/*
 * Turns an app-scheme URL into an answer built from compressed assets held in memory.
 * serve_app_request cuts the URL down to a name, tries that name as several table keys in turn,
 * and takes the first one that is present and decompresses, adding a content type and the security
 * headers. The table is only read, so the one state that changes is the Brotli decoder, which
 * lives for a single call. Two further helpers tell whether a URL belongs to the app origin and
 * give the address it is loaded at.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "common/text.hpp"
#include "shell/capability.hpp"
#include "shell/content_type.hpp"
#include "shell/uri_text.hpp"

namespace tessary::shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
    // The binary search relies on the entries being sorted by key; an entry out of order could be
    // missed although it is there.
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), key,
        [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound gives the first key not less than the wanted one, so a missing "/b" may land on
    // "/c"; the comparison turns that into null.
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const AssetEntry* e = find(key);
    if (!e) return std::nullopt;
    return brotli_decompress(e->compressed);
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data,
                                             std::size_t limit) {
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    // The output starts at the compressed size and doubles as needed.
    std::string out(std::clamp<std::size_t>(data.size(), 64, limit + 1), '\0');
    std::size_t in_left = data.size();
    const std::uint8_t* in = data.data();
    std::size_t produced = 0;
    for (;;) {
        std::size_t out_left = out.size() - produced;
        // Worked out afresh on each pass, because growing the string may move its storage.
        std::uint8_t* next = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
        const BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next, nullptr);
        produced = out.size() - out_left;
        // The buffer may grow to limit + 1 bytes so that one byte too many shows up. With a limit
        // of 100 and 10 bytes of input it goes from 64 to 101: a 100-byte result passes, a 101st
        // byte ends the call here.
        if (produced > limit) return std::nullopt;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (in_left != 0) return std::nullopt;  // bytes after the stream
            out.resize(produced);
            return out;
        }
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(std::min(out.size() * 2, limit + 1));
            continue;
        }
        return std::nullopt;  // damaged, or truncated (needs more input)
    }
}

std::string content_security_policy(const PageOrigins& o) {
    const std::string self = "'self' " + o.app;
    // The separating space belongs to the origin, so an empty media origin adds nothing to the
    // lists below.
    const std::string media = o.media.empty() ? std::string() : " " + o.media;
    return "default-src " + self +
           "; script-src " + self +
           "; style-src " + self + " 'unsafe-inline'" +
           "; img-src " + self + media + " data: blob:" +
           "; media-src" + media + " data: blob:" +
           "; font-src " + self + " data:" +
           "; connect-src " + self + media +
           "; object-src 'none'; frame-src 'none'; child-src 'none'; frame-ancestors 'none'"
           "; base-uri 'none'; form-action 'none'";
}

std::vector<std::pair<std::string, std::string>> app_scheme_headers(const PageOrigins& o) {
    return {{"Access-Control-Allow-Origin", o.app},
            {"Content-Security-Policy", content_security_policy(o)}};
}

std::optional<std::string_view> app_origin_rest(std::string_view url) {
    if (!url.starts_with(kAppOrigin)) return std::nullopt;
    const std::string_view rest = url.substr(kAppOrigin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    return rest;
}

std::string page_address(std::string_view url) {
    const auto rest = app_origin_rest(url);
    if (!rest || rest->starts_with('/')) return std::string(url);
    return std::string(kAppOrigin) + "/" + std::string(*rest);
}

std::string asset_name_of_url(std::string_view url) {
    // Cut first, so that a "://" or "/" inside the query cannot be taken for part of the address,
    // and before decoding, so that an encoded "%3F" stays in the name.
    if (const std::size_t q = url.find_first_of("?#"); q != std::string_view::npos)
        url = url.substr(0, q);
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        const std::size_t path = url.find('/', scheme + 3);
        url = path == std::string_view::npos ? std::string_view() : url.substr(path);
    }
    if (url.ends_with('/')) url.remove_suffix(1);
    std::string path = to_valid_utf8(percent_decode(url));
    if (path.empty()) return "index.html";
    return path.starts_with('/') ? path.substr(1) : path;
}

Result<AppSchemeAnswer> serve_app_request(const AssetTable& table, std::string_view url,
                                          const PageOrigins& origins) {
    const std::string name = asset_name_of_url(url);
    // "docs" is tried as "/docs", "/docs.html", "/docs/index.html" and "/index.html". Because of
    // the last key, an unknown name gets the start page rather than an error.
    const std::string candidates[] = {"/" + name, "/" + name + ".html",
                                      "/" + name + "/index.html", "/index.html"};
    for (const std::string& key : candidates) {
        std::optional<std::string> bytes = table.get(key);
        if (!bytes) continue;
        AppSchemeAnswer a;
        a.key = key;
        // Only HTML is repaired as text; other assets keep their exact bytes.
        if (key.ends_with(".html")) *bytes = to_valid_utf8(*bytes);
        // Reads the bytes, so it has to come before they are moved into the body.
        a.content_type =
            std::string(content_type_from_signature(*bytes).value_or(content_type_for_name(key)));
        a.body = std::move(*bytes);
        a.headers = app_scheme_headers(origins);
        return a;
    }
    return make_error("asset not found: " + name);
}

}  // namespace tessary::shell
