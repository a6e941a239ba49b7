// MP4/MOV box walk and Matroska pixel size.
#include <cstdio>
#include <string>

#include "common/text.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/file_reader.hpp"

namespace tessary {

namespace {

constexpr uint64_t kMaxMoovBytes = 32ull << 20;
constexpr uint64_t kTailBytes = 4ull << 20;
constexpr size_t kMatroskaBytes = 512u << 10;
constexpr uint32_t kMaxSide = 8192;

// Does no bounds check: the caller must make sure that four bytes exist from `at` on.
uint32_t be32(std::string_view b, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void debug_line(const std::string& line) {
    // One write per line so that lines of parallel calls do not mix.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Decides whether an object found by the whole-buffer scan is worth returning; without one of
// these fields the scan goes on.
bool has_keep_field(const GenerationMetadata& m) {
    return m.positive_prompt || m.model_name || m.seed;
}

}  // namespace

// Searches for the "tkhd" type code instead of walking nested boxes, so it works on a buffer that
// starts in the middle of a box. A track without a usable picture size, such as a sound track with
// zero width, is passed over.
std::optional<Dimensions> read_mp4_dimensions(std::string_view buf) {
    size_t from = 0;
    for (;;) {
        const size_t i = buf.find("tkhd", from);
        if (i == std::string_view::npos) return std::nullopt;
        from = i + 4;
        if (i < 4 || buf.size() - i < 96) continue;
        // Version 1 of the box stores two times and the duration in 64 bits instead of 32, which
        // moves the later fields by 3 * 4 = 12 bytes.
        const size_t extra = static_cast<unsigned char>(buf[i + 4]) == 1 ? 12 : 0;
        const size_t wo = i + 80 + extra;
        const size_t ho = i + 84 + extra;
        if (ho + 4 > buf.size()) continue;
        // Width and height are 16.16 fixed point, so the shift keeps the whole pixels: 0x07800000
        // gives 1920.
        const uint32_t w = be32(buf, wo) >> 16;
        const uint32_t h = be32(buf, ho) >> 16;
        if (w >= 1 && w <= kMaxSide && h >= 1 && h <= kMaxSide) return Dimensions{w, h};
    }
}

std::optional<GenerationMetadata> read_video_metadata(std::string_view buf) {
    std::optional<std::string> prompt;
    std::optional<std::string> workflow;
    size_t from = 0;
    // Item lists can overlap, and a hostile buffer can make every "ilst" walk
    // the same items again; the bytes visited are bounded by four passes.
    uint64_t budget = 4 * uint64_t{buf.size()};
    while (!prompt && !workflow) {
        const size_t p = buf.find("ilst", from);
        if (p == std::string_view::npos) break;
        from = p + 4;
        if (p < 4) continue;
        // The four bytes before the type code hold the box size, counted from the size field
        // itself. With p = 104 and a size of 60 the box ends at 160 and its first item starts at
        // 108. A size past the buffer is cut to its end.
        const uint64_t box_end = std::min<uint64_t>(p - 4 + uint64_t{be32(buf, p - 4)}, buf.size());
        uint64_t q = p + 4;
        while (q + 8 <= box_end) {
            const uint32_t size = be32(buf, q);
            // An item needs at least its 8-byte header; a smaller size, zero above all, would keep
            // the walk from moving on properly.
            if (size <= 7 || q + size > box_end || size > budget) break;
            budget -= size;
            const std::string_view item = buf.substr(q, size);
            q += size;
            const auto open = contains_json_open(item);
            if (!open) continue;
            const auto object = extract_balanced_json(item.substr(*open));
            if (!object) continue;
            // The walk goes on after a hit, so one list can supply both objects; a later item of
            // the same kind replaces the earlier one.
            switch (classify_comfyui_object(*object)) {
                case JsonKind::Workflow: workflow = to_valid_utf8(*object); break;
                case JsonKind::Prompt: prompt = to_valid_utf8(*object); break;
                case JsonKind::None: break;
            }
        }
    }
    debug_line(std::string("DEBUG: prompt_json is_some: ") + (prompt ? "true" : "false") +
               ", workflow_json is_some: " + (workflow ? "true" : "false") + "\n");
    if (prompt) {
        debug_line("DEBUG: prompt_json len: " + std::to_string(prompt->size()) + "\n");
        return parse_comfyui_prompt_and_workflow(prompt, workflow);
    }
    if (workflow) {
        debug_line("DEBUG: only workflow_json found len: " + std::to_string(workflow->size()) + "\n");
        return parse_comfyui_prompt_and_workflow(prompt, workflow);
    }
    // Whole-buffer fallback: the raw bytes are scanned and only the object cut
    // out is decoded.
    BalancedObjectScanner objects(buf);
    while (const auto object = objects.next()) {
        // A cheap substring test spares the full parse for objects that carry neither key.
        if (object->find("class_type") != std::string_view::npos ||
            object->find("nodes") != std::string_view::npos) {
            GenerationMetadata m = parse_comfyui_json(to_valid_utf8(*object));
            if (has_keep_field(m)) return m;
        }
    }
    return std::nullopt;
}

// Steps through the top-level boxes by their sizes and loads just the "moov" box, up to a limit.
// If that gives no dimensions and the file is longer than the tail size, the last 4 MiB are
// searched as raw bytes.
ParsedFileInfo read_mp4_file_metadata(const std::filesystem::path& path) {
    BufferedFile f(path);
    if (!f.is_open()) return {};
    const uint64_t length = f.size();
    ParsedFileInfo out;
    if (length >= 8) {
        uint64_t pos = 0;
        do {
            unsigned char h[8];
            if (!f.seek(pos) || !f.read_exact(h, 8)) break;
            const std::string_view hv(reinterpret_cast<const char*>(h), 8);
            uint64_t size = be32(hv, 0);
            uint64_t header = 8;
            // A size of 1 means that the real size follows the type as a 64-bit number, which
            // makes the header 16 bytes long.
            if (size == 1) {
                unsigned char big[8];
                if (!f.read_exact(big, 8)) break;
                size = 0;
                for (unsigned char c : big) size = (size << 8) | c;
                header = 16;
            } else if (size == 0) {
                // A size of 0 means that the box runs to the end of the file.
                size = length - pos;
            }
            if (size < 8) break;
            if (hv.substr(4, 4) == "moov") {
                const uint64_t want = std::min(size, kMaxMoovBytes);
                std::string buf;
                if (want <= header || f.read_bytes(buf, want - header)) {
                    out.dimensions = read_mp4_dimensions(buf);
                    out.metadata = read_video_metadata(buf);
                }
                break;
            }
            // A 64-bit size could wrap the position round and send the walk back to an earlier
            // box.
            if (size > UINT64_MAX - pos) break;
            pos += size;
        } while (pos <= length - 8);
    }
    if (length > kTailBytes && !out.dimensions) {
        std::string tail;
        if (f.seek(length - kTailBytes) && f.read_up_to(tail, kTailBytes) > 0) {
            out.dimensions = read_mp4_dimensions(tail);
            // Metadata already found in "moov" is kept; the tail fills it in only when it is
            // absent.
            if (!out.metadata) out.metadata = read_video_metadata(tail);
        }
    }
    return out;
}

ParsedFileInfo read_webm_dimensions(const std::filesystem::path& path) {
    std::string buf;
    {
        BufferedFile f(path);
        if (!f.is_open()) return {};
        f.read_up_to(buf, kMatroskaBytes);
    }
    const size_t n = buf.size();
    if (n < 5) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    // Reads an element's value after its one-byte ID. The low seven bits of the next byte are the
    // length, and lengths other than 1 and 2 give none. The bytes B0 82 07 80 have length 2 and
    // value 0x0780, so a width of 1920.
    const auto value = [&](size_t i) -> std::optional<uint32_t> {
        const unsigned s = b[i + 1] & 0x7F;
        if (s == 1) return b[i + 2];
        if (s == 2) return (uint32_t{b[i + 2]} << 8) | b[i + 3];
        return std::nullopt;
    };
    // Five bytes must remain, which covers the furthest read, at i + 3. An ID byte whose length
    // does not fit leaves its side unset, so the scan tries later positions.
    for (size_t i = 0; i + 5 <= n; ++i) {
        if (!width && b[i] == 0xB0) {
            width = value(i);
        } else if (!height && b[i] == 0xBA) {
            height = value(i);
        }
        if (width && height) {
            if (*width >= 1 && *width <= kMaxSide && *height >= 1 && *height <= kMaxSide)
                return ParsedFileInfo{std::nullopt, Dimensions{*width, *height}};
            return {};
        }
    }
    return {};
}

}  // namespace tessary
