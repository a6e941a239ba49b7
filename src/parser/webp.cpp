// JPEG and WebP readers and the search for generator text in EXIF and XMP.
#include <cstring>

#include <re2/re2.h>

#include "common/text.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/file_reader.hpp"

namespace tessary {

namespace {

// RE2's \s is ASCII-only; this is the Unicode White_Space set.
#define TESSARY_WS "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]"

// Case is ignored and the quotes are optional, so both a JSON key and a bare "Prompt: {" match.
// The match ends on the brace that opens the object.
const re2::RE2& exif_prompt_re() {
    static const re2::RE2 re("(?i)\"?prompt\"?" TESSARY_WS "*:" TESSARY_WS "*\\{");
    return re;
}
const re2::RE2& exif_workflow_re() {
    static const re2::RE2 re("(?i)\"?workflow\"?" TESSARY_WS "*:" TESSARY_WS "*\\{");
    return re;
}
// Allows no quote between the word and the colon: prompt: { matches, but "prompt": { does not.
const re2::RE2& comment_prompt_re() {
    static const re2::RE2 re("(?i)prompt" TESSARY_WS "*:" TESSARY_WS "*\\{");
    return re;
}

// The explicit lengths keep the NUL bytes in these views; without them each would end before its
// first NUL.
constexpr std::string_view kExifSignature("Exif\0\0", 6);
constexpr std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool has_webui_marker(std::string_view text) { return contains(text, "Negative prompt:") || contains(text, "Steps:"); }

// The UserComment value (tag 9286, with its 8-byte character code) of an EXIF
// block, found through the IFDs. None when the block is not TIFF-structured
// or has no such tag.
struct Tiff {
    // Starts at the byte-order mark, because offsets inside TIFF data count from there. It borrows
    // the caller's bytes, which must outlive this object, and stays empty unless `ok` is set.
    std::string_view d;
    bool le = true;
    bool ok = false;
    explicit Tiff(std::string_view bytes) {
        if (bytes.substr(0, 6) == kExifSignature) bytes.remove_prefix(6);
        // Eight bytes hold the order mark, the magic number and the offset of the first IFD, which
        // user_comment() reads at 4.
        if (bytes.size() < 8) return;
        if (bytes.substr(0, 4) == std::string_view("II*\0", 4)) {
            le = true;
        } else if (bytes.substr(0, 4) == std::string_view("MM\0*", 4)) {
            le = false;
        } else {
            return;
        }
        d = bytes;
        ok = true;
    }
    // Neither this nor u32 checks bounds; callers test the range first.
    uint32_t u16(size_t at) const {
        const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + at;
        return le ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
    }
    uint32_t u32(size_t at) const {
        const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + at;
        return le ? (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24))
                  : ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    }
    // Value bytes of `tag` in the IFD at `ifd`, or none.
    std::optional<std::string_view> find(uint64_t ifd, uint32_t tag) const {
        // An IFD is a two-byte entry count followed by 12-byte entries: tag at 0, type at 2, value
        // count at 4, and the value or its offset at 8. Offsets are held in 64 bits so that these
        // sums cannot wrap.
        if (ifd + 2 > d.size()) return std::nullopt;
        const uint32_t n = u16(ifd);
        for (uint32_t k = 0; k < n; ++k) {
            const uint64_t e = ifd + 2 + uint64_t{k} * 12;
            if (e + 12 > d.size()) return std::nullopt;
            if (u16(e) != tag) continue;
            static constexpr uint32_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
            const uint32_t type = u16(e + 2);
            // Types from 13 on are counted as one byte per value.
            const uint64_t bytes = uint64_t{type < 13 ? kTypeSize[type] : 1} * u32(e + 4);
            // A value of up to four bytes sits in the entry itself; a longer one is stored
            // elsewhere and the entry holds its offset. Four one-byte values are read at e + 8,
            // forty at the offset stored there.
            const uint64_t at = bytes <= 4 ? e + 8 : u32(e + 8);
            // Testing `at` first keeps the subtraction from going below zero.
            if (at > d.size() || bytes > d.size() - at) return std::nullopt;
            return d.substr(at, bytes);
        }
        return std::nullopt;
    }
    std::optional<std::string_view> user_comment() const {
        if (!ok) return std::nullopt;
        const uint64_t ifd0 = u32(4);
        // The comment is accepted directly in the first IFD; otherwise tag 0x8769 is followed,
        // which points to the EXIF IFD.
        if (auto c = find(ifd0, 0x9286)) return c;
        const auto ptr = find(ifd0, 0x8769);
        if (!ptr || ptr->size() != 4) return std::nullopt;
        // The view found lies inside `d`, so subtracting the pointers gives its offset again and
        // u32 can read it in the right byte order. The size test above guarantees the four bytes.
        return find(Tiff::u32(static_cast<size_t>(ptr->data() - d.data())), 0x9286);
    }
};

// Strips NUL characters at both ends and leaves those in the middle.
std::string trim_nul(std::string text) {
    const size_t b = text.find_first_not_of('\0');
    if (b == std::string::npos) return {};
    const size_t e = text.find_last_not_of('\0');
    return text.substr(b, e - b + 1);
}

bool has_comment_word(std::string_view t) { return has_webui_marker(t) || contains(t, "masterpiece"); }

// UTF-16 comment bytes in the byte order whose text holds a generator word,
// big-endian first; none when neither does.
std::optional<std::string> unicode_comment(std::string_view bytes) {
    // UTF-16 units are two bytes long, so an odd last byte is dropped: 7 bytes become 6.
    bytes = bytes.substr(0, bytes.size() & ~size_t{1});
    if (bytes.empty()) return std::nullopt;
    // The wrong byte order yields other characters, so the marker words do not appear: "S" is 00
    // 53 in big-endian and reads as U+5300 when swapped. The word test therefore picks the order.
    for (const bool big_endian : {true, false}) {
        std::string text = trim_nul(decode_utf16(bytes, big_endian));
        if (has_comment_word(text)) return text;
    }
    return std::nullopt;
}

constexpr std::string_view kUnicodeCode("UNICODE\0", 8);

// UserComment as text whatever its character code.
std::string user_comment_text(std::string_view comment) {
    // substr stops at the end of a short comment, so fewer than 8 bytes leave an empty body.
    const std::string_view code = comment.substr(0, 8);
    const std::string_view body = comment.substr(code.size());
    if (code == kUnicodeCode) return unicode_comment(body).value_or(std::string());
    return trim_nul(to_valid_utf8(body));
}

// The user-comment route: UTF-16 comment text holding web UI parameters or a
// prompt object. The tagged UserComment is used when the block has one, else
// everything after the first "UNICODE" code.
std::optional<GenerationMetadata> user_comment_route(std::string_view exif, const Tiff& tiff) {
    std::string_view bytes;
    const auto tagged = tiff.user_comment();
    if (tagged && tagged->substr(0, 8) == kUnicodeCode) {
        bytes = tagged->substr(8);
    } else {
        const size_t at = exif.find(kUnicodeCode);
        if (at == std::string_view::npos) return std::nullopt;
        bytes = exif.substr(at + 8);
    }
    const auto text = unicode_comment(bytes);
    if (!text) return std::nullopt;
    // Text without a web UI marker got here through the word "masterpiece" and counts only if it
    // also holds a prompt object.
    if (has_webui_marker(*text)) return parse_sdwebui_parameters(*text);
    if (auto j = extract_json_after_match(*text, comment_prompt_re())) return parse_comfyui_json(*j);
    return std::nullopt;
}

uint32_t le32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

// Tries the sources in a fixed order and returns the first result: JSON objects in the EXIF text,
// web UI parameters, the UTF-16 comment, then a prompt object in the XMP text.
std::optional<GenerationMetadata> analyze_exif_xmp_text(const std::optional<std::string>& exif,
                                                        const std::optional<std::string>& xmp) {
    if (!exif && !xmp) return std::nullopt;
    if (exif) {
        // This decoded copy serves the text searches. The TIFF walk and the UTF-16 route take the
        // raw bytes, since decoding could change offsets and comment bytes.
        const std::string text = to_valid_utf8(*exif);
        const auto p = extract_json_after_match(text, exif_prompt_re());
        const auto w = extract_json_after_match(text, exif_workflow_re());
        if (p || w) {
            GenerationMetadata m = parse_comfyui_json(p ? *p : *w);
            // The prompt object has priority and the workflow fills gaps. Tags move together with
            // the positive prompt they belong to, while the negative prompt, model and seed are
            // each taken only where empty.
            if (!m.positive_prompt && w) {
                GenerationMetadata m2 = parse_comfyui_json(*w);
                if (m2.positive_prompt) {
                    m.positive_prompt = std::move(m2.positive_prompt);
                    m.tags = std::move(m2.tags);
                }
                if (!m.negative_prompt) m.negative_prompt = std::move(m2.negative_prompt);
                if (!m.model_name) m.model_name = std::move(m2.model_name);
                if (!m.seed) m.seed = m2.seed;
            }
            if (w) m.raw_workflow_json = *w;
            return m;
        }
        const Tiff tiff(*exif);
        if (has_webui_marker(text)) {
            // Only the comment text reaches the web UI parser, never the
            // binary EXIF block around it.
            if (!tiff.ok) return parse_sdwebui_parameters(text);
            if (const auto c = tiff.user_comment()) {
                std::string comment = user_comment_text(*c);
                if (has_webui_marker(comment)) return parse_sdwebui_parameters(comment);
            }
        }
        if (auto m = user_comment_route(*exif, tiff)) return m;
    }
    if (xmp) {
        const std::string text = to_valid_utf8(*xmp);
        if (auto j = extract_json_after_match(text, comment_prompt_re())) return parse_comfyui_json(*j);
    }
    return std::nullopt;
}

// Walks the marker segments up to the image data, noting the frame size and keeping EXIF and XMP
// payloads. They are analysed after the loop, so a file cut short still yields what was read by
// then.
ParsedFileInfo read_jpeg_metadata(const std::filesystem::path& path) {
    BufferedFile f(path);
    if (!f.is_open()) return {};
    unsigned char m[2];
    if (!f.read_exact(m, 2) || m[0] != 0xFF || m[1] != 0xD8) return {};
    std::optional<std::string> exif;
    std::optional<std::string> xmp;
    bool exif_signed = false;  // an APP1 with the EXIF signature was seen
    ParsedFileInfo out;
    if (f.read_exact(m, 2)) {
        while (m[0] == 0xFF) {
            bool ok = true;
            // Extra 0xFF fill bytes may stand before a marker code; they are read over until
            // another value comes.
            while (m[1] == 0xFF && (ok = f.read_exact(&m[1], 1))) {
            }
            // 0xD9 ends the image and 0xDA starts the scan, after which compressed data follows
            // that cannot be walked by segment length.
            if (!ok || m[1] == 0xD9 || m[1] == 0xDA) break;
            unsigned char l[2];
            if (!f.read_exact(l, 2)) break;
            // The length counts its own two bytes, so anything below 2 is malformed and would make
            // the payload size wrap.
            const uint32_t len = (uint32_t{l[0]} << 8) | l[1];
            if (len < 2) break;
            const uint32_t payload = len - 2;
            std::string data;
            if (m[1] == 0xC0 || m[1] == 0xC1 || m[1] == 0xC2) {
                // A length above 6 guarantees the five payload bytes used: precision, then height,
                // then width. For 08 04 38 07 80 that is a height of 1080 and a width of 1920.
                if (f.read_bytes(data, payload) && len > 6) {
                    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
                    out.dimensions = Dimensions{(uint32_t{d[3]} << 8) | d[4], (uint32_t{d[1]} << 8) | d[2]};
                }
            } else if (m[1] == 0xE1) {
                if (f.read_bytes(data, payload)) {
                    const std::string_view v(data);
                    if (v.substr(0, kXmpSignature.size()) == kXmpSignature) {
                        // `v` looks into `data`, so it must not be read after this move. The
                        // signature stays at the front of the stored bytes.
                        xmp = std::move(data);
                    } else if (v.substr(0, kExifSignature.size()) == kExifSignature) {
                        exif = std::move(data);
                        exif_signed = true;
                    } else if (!exif_signed) {
                        // An unsigned segment serves as a stand-by: a signed one replaces it, and
                        // it cannot replace a signed one.
                        exif = std::move(data);
                    }
                }
            } else {
                f.skip(payload);
            }
            if (!f.read_exact(m, 2)) break;
        }
    }
    out.metadata = analyze_exif_xmp_text(exif, xmp);
    return out;
}

ParsedFileInfo read_webp_metadata(const std::filesystem::path& path) {
    BufferedFile f(path);
    if (!f.is_open()) return {};
    unsigned char h[12];
    if (!f.read_exact(h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0) return {};
    std::optional<std::string> exif;
    std::optional<std::string> xmp;
    // Shared by the EXIF and XMP chunks, so many chunks that each pass the size limit still cannot
    // load more than this in total.
    uint64_t budget = kMaxTextFileBytes;
    ParsedFileInfo out;
    while (f.read_exact(h, 8)) {
        const std::string_view code(reinterpret_cast<const char*>(h), 4);
        const uint32_t size = le32(h + 4);
        unsigned char d[10];
        if (code == "EXIF" || code == "XMP ") {
            if (size <= kMaxTextChunkBytes && size <= budget) {
                std::string data;
                if (f.read_bytes(data, size)) {
                    budget -= size;
                    (code == "EXIF" ? exif : xmp) = std::move(data);
                }
            } else {
                f.skip(size);
            }
        } else if (code == "VP8X") {
            // The canvas sides are 24-bit little-endian numbers stored minus one: 7F 07 00 is
            // 1919, so 1920 pixels. This size replaces any earlier one, whereas the two bitstream
            // chunks below set it only when none is known.
            if (f.read_exact(d, 10))
                out.dimensions = Dimensions{1 + (d[4] | (uint32_t{d[5]} << 8) | (uint32_t{d[6]} << 16)),
                                            1 + (d[7] | (uint32_t{d[8]} << 8) | (uint32_t{d[9]} << 16))};
            if (size > 10) f.skip(size - 10);
        } else if (code == "VP8L") {
            if (out.dimensions || size <= 4) {
                f.skip(size);
            } else {
                // After the signature byte come two 14-bit sides, stored minus one and packed from
                // the low bits up. Width takes d[1] and six bits of d[2]: FF 01 gives 1 + 255 +
                // 256 = 512. Height takes the other two bits, d[3] and four bits of d[4].
                if (f.read_exact(d, 5) && d[0] == 0x2F)
                    out.dimensions = Dimensions{1 + (d[1] + 256 * (d[2] & 0x3Fu)),
                                                1 + ((d[2] >> 6) + 4u * d[3] + 1024 * (d[4] & 0x0Fu))};
                if (size > 5) f.skip(size - 5);
            }
        } else if (code == "VP8 ") {
            if (out.dimensions || size < 10) {
                f.skip(size);
            } else {
                // A three-byte frame tag and the start code 9D 01 2A come before the sides. The
                // top two bits of each 16-bit side are a scaling hint and are masked off, so 00 02
                // gives 512.
                if (f.read_exact(d, 10) && d[3] == 0x9D && d[4] == 0x01 && d[5] == 0x2A)
                    out.dimensions = Dimensions{d[6] + 256 * (d[7] & 0x3Fu), d[8] + 256 * (d[9] & 0x3Fu)};
                if (size > 10) f.skip(size - 10);
            }
        } else {
            f.skip(size);
        }
        // RIFF pads chunks to an even length without counting the pad byte: a chunk of 5 bytes
        // takes up 6. Without this step the next header would be read one byte early.
        if (size % 2 == 1) f.skip(1);
    }
    out.metadata = analyze_exif_xmp_text(exif, xmp);
    return out;
}

}  // namespace tessary
