// PNG reader: walks the chunks for IHDR and the text chunks, skipping pixel
// data by moving the read position.
#include <cstring>
#include <unordered_map>

#include <zlib.h>

#include "common/text.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/file_reader.hpp"

namespace tessary {

namespace {

// Each byte is widened before its shift, since 0x80 or more shifted by 24 as an int would
// overflow. Bytes 00 00 02 00 give 512.
uint32_t be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Eight bytes at a time: generator texts are mostly ASCII.
bool is_ascii(std::string_view s) {
    // An ASCII byte has its top bit clear, so or-ing the bytes together and testing the eight top
    // bits once at the end settles the whole text.
    uint64_t acc = 0;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        acc |= w;
    }
    for (; i < s.size(); ++i) acc |= static_cast<unsigned char>(s[i]);
    return (acc & 0x8080808080808080ull) == 0;
}

// tEXt is Latin-1 by the PNG standard; writers that put UTF-8 there are
// common, so valid UTF-8 is kept as it is.
std::string latin1_unless_utf8(std::string_view bytes) {
    if (is_ascii(bytes) || is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // A Latin-1 byte takes at most two bytes in UTF-8: 0xE9 becomes C3 A9.
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) append_utf8(out, c);
    return out;
}

// zlib stream to at most `limit` bytes; none when it is corrupt, truncated or
// would inflate past the limit.
std::optional<std::string> inflate_bounded(std::string_view in, size_t limit) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    char chunk[16384];
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - zs.avail_out;
        // Checked before the append, so out never grows past the limit. rc is overwritten because
        // the stream may have ended in this same call, which would otherwise pass as success.
        if (out.size() + produced > limit) {
            rc = Z_BUF_ERROR;
            break;
        }
        out.append(chunk, produced);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // truncated stream
    }
    inflateEnd(&zs);
    // Corrupt, truncated and oversized streams all leave the loop with another code, so their
    // partial output is dropped.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// Keyword and text of a tEXt or iTXt chunk; none when the chunk yields nothing.
std::optional<std::pair<std::string, std::string>> decode_text_chunk(bool itxt, std::string_view data,
                                                                     uint64_t inflate_limit) {
    const size_t zero = data.find('\0');
    if (zero == std::string_view::npos) return std::nullopt;
    const std::string_view keyword = data.substr(0, zero);
    if (!itxt) return std::pair{latin1_unless_utf8(keyword), latin1_unless_utf8(data.substr(zero + 1))};

    std::string key = to_valid_utf8(keyword);
    // Compression flag and method, then language tag and translated keyword.
    size_t p = zero + 1;
    const bool compressed = p < data.size() && data[p] == 1;
    const bool deflate = p + 1 < data.size() && data[p + 1] == 0;
    // With the keyword "prompt" the zero is at 6, the flag at 7 and the method at 8; an empty
    // language tag ends at 9, an empty translated keyword at 10, and the text starts at 11.
    p += 2;
    // A chunk cut off inside these fields still yields its keyword, with empty text.
    if (p > data.size()) return std::pair{std::move(key), std::string()};
    const size_t lang_end = data.find('\0', p);
    if (lang_end == std::string_view::npos) return std::pair{std::move(key), std::string()};
    const size_t tkey_end = data.find('\0', lang_end + 1);
    if (tkey_end == std::string_view::npos) return std::pair{std::move(key), std::string()};
    const std::string_view text = data.substr(tkey_end + 1);
    // Empty text is returned before inflating, which would reject it as a truncated stream.
    if (!compressed || text.empty()) return std::pair{std::move(key), to_valid_utf8(text)};
    if (!deflate) return std::nullopt;
    auto inflated = inflate_bounded(text, static_cast<size_t>(inflate_limit));
    if (!inflated) return std::nullopt;
    return std::pair{std::move(key), to_valid_utf8(*inflated)};
}

}  // namespace

ParsedFileInfo read_png_text_chunks(const std::filesystem::path& path) {
    BufferedFile f(path);
    if (!f.is_open()) return {};
    unsigned char sig[8];
    static constexpr unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!f.read_exact(sig, 8) || std::memcmp(sig, kSignature, 8) != 0) return {};

    ParsedFileInfo out;
    std::unordered_map<std::string, std::string> texts;
    // A text chunk longer than what is left is skipped like pixel data and the walk goes on, so a
    // smaller one after it can still be read.
    uint64_t text_budget = kMaxTextFileBytes;  // text bytes this file may still give
    std::string data;
    unsigned char word[4];
    if (f.read_exact(word, 4)) {
        uint32_t length = be32(word);
        // Each turn starts with the length already read and the position at the chunk type, and
        // ends by reading the next length.
        for (;;) {
            char type[4];
            if (!f.read_exact(type, 4)) break;
            const std::string_view t(type, 4);
            if (!is_valid_utf8(t)) break;
            if (t == "IHDR" && length >= 8) {
                if (f.read_bytes(data, length))
                    out.dimensions = Dimensions{be32(reinterpret_cast<const unsigned char*>(data.data())),
                                                be32(reinterpret_cast<const unsigned char*>(data.data()) + 4)};
            } else if ((t == "tEXt" || t == "iTXt") && length > 0 && length <= kMaxTextChunkBytes &&
                       length <= text_budget) {
                if (f.read_bytes(data, length)) {
                    text_budget -= length;
                    auto kv = decode_text_chunk(t == "iTXt", data, std::min(text_budget, kMaxTextChunkBytes));
                    if (kv) {
                        // Raw and decoded sizes are both charged: a 1 MiB chunk that inflates to
                        // 10 MiB leaves 53 of the 64 MiB. The min keeps the unsigned budget from
                        // wrapping, as conversion to UTF-8 can enlarge the text.
                        text_budget -= std::min<uint64_t>(text_budget, kv->second.size());
                        // A later chunk with the same keyword replaces the earlier one.
                        texts.insert_or_assign(std::move(kv->first), std::move(kv->second));
                    }
                }
            } else if (t == "IEND") {
                break;
            } else if (!f.skip(length)) {
                break;
            }
            // Steps over the four CRC bytes to the next length. A failed read_bytes has left the
            // position at the end, so the walk stops here too and keeps what it has gathered.
            if (!f.skip(4) || !f.read_exact(word, 4)) break;
            length = be32(word);
        }
    }
    if (texts.empty()) return out;

    const auto find = [&](const char* key) -> std::optional<std::string> {
        auto it = texts.find(key);
        if (it == texts.end()) return std::nullopt;
        // Moved out of the map, so each keyword should be looked up once; a second lookup would
        // find a moved-from string.
        return std::move(it->second);
    };
    std::optional<std::string> prompt = find("prompt");
    std::optional<std::string> workflow = find("workflow");
    // The first kind present wins: ComfyUI, then "parameters", then "Comment". A "parameters" text
    // beside a workflow is ignored.
    if (prompt || workflow) {
        out.metadata = parse_comfyui_prompt_and_workflow(prompt, workflow);
    } else if (auto params = find("parameters")) {
        out.metadata = parse_sdwebui_parameters(*params);
    } else if (auto comment = find("Comment")) {
        // Text that does not parse as JSON leaves metadata unset, while the dimensions are still
        // returned.
        if (auto value = parse_json(*comment)) out.metadata = parse_novelai_comment(*value);
    }
    return out;
}

}  // namespace tessary
