// Audio readers: ID3v2 text frames of MP3, raw scans of WAV, FLAC and OGG.
#include "common/text.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/file_reader.hpp"

namespace tessary {

namespace {

constexpr uint32_t kMaxTagBytes = 32u << 20;
constexpr size_t kScanBytes = 512u << 10;

uint32_t be32(std::string_view b, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t syncsafe(const unsigned char* p) {
    return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) | (uint32_t{p[2] & 0x7Fu} << 7) |
           (p[3] & 0x7Fu);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The JSON of a TXXX value: the object from its first "{\"", or, when that
// never closes, the whole value without surrounding zero characters.
std::optional<std::string> txxx_json(std::string_view value) {
    const auto open = contains_json_open(value);
    if (!open) return std::nullopt;
    if (auto obj = extract_balanced_json(value.substr(*open))) return to_valid_utf8(*obj);
    const size_t b = value.find_first_not_of('\0');
    if (b == std::string_view::npos) return std::string();
    const size_t e = value.find_last_not_of('\0');
    return to_valid_utf8(value.substr(b, e - b + 1));
}

// The size of the frame whose header starts at `pos`, when the frame fits in
// the body. v2.3 sizes are plain integers; a v2.4 size is syncsafe, or plain
// as some writers wrongly store it.
std::optional<uint64_t> id3_frame_size(std::string_view body, uint64_t pos, int major_version) {
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    const auto fits = [&](uint64_t size) { return size != 0 && 10 + size <= body.size() - pos; };
    const uint32_t plain = be32(body, pos + 4);
    if (major_version == 3) return fits(plain) ? std::optional<uint64_t>(plain) : std::nullopt;
    const uint32_t safe = syncsafe(b + pos + 4);
    if (fits(safe)) return safe;
    if (fits(plain)) return plain;
    return std::nullopt;
}

// A TXXX frame's text: "prompt" or "workflow" by its description, or, when
// it has none, the JSON object in it by its kind.
void read_txxx_text(std::string_view data, std::optional<std::string>& prompt,
                    std::optional<std::string>& workflow) {
    const size_t zero = data.find('\0');
    if (zero != std::string_view::npos) {
        const std::string description = to_valid_utf8(data.substr(0, zero));
        const std::string_view value = data.substr(zero + 1);
        if (equals_ascii_nocase(description, "prompt")) {
            if (auto j = txxx_json(value)) prompt = std::move(j);
        } else if (equals_ascii_nocase(description, "workflow")) {
            if (auto j = txxx_json(value)) workflow = std::move(j);
        }
    } else if (const auto open = contains_json_open(data)) {
        if (const auto obj = extract_balanced_json(data.substr(*open))) {
            (obj->find("\"nodes\":") != std::string_view::npos ? workflow : prompt) = to_valid_utf8(*obj);
        }
    }
}

}  // namespace

std::optional<GenerationMetadata> parse_id3_frames(std::string_view body, int major_version) {
    std::optional<std::string> prompt;
    std::optional<std::string> workflow;
    const uint64_t len = body.size();
    if (len >= 10) {
        uint64_t pos = 0;
        while (body[pos] != 0) {
            const auto size = id3_frame_size(body, pos, major_version);
            if (!size) break;
            if (body.substr(pos, 4) == "TXXX" && *size > 2) {
                // The encoding byte is skipped; the text is taken as UTF-8.
                read_txxx_text(body.substr(pos + 11, *size - 1), prompt, workflow);
            }
            pos += 10 + *size;
            if (pos + 10 > len) break;
        }
    }
    if (!prompt && !workflow) {
        // Whole-body fallback over the raw bytes; only the cut-out object is
        // decoded.
        BalancedObjectScanner objects(body);
        while (const auto obj = objects.next()) {
            switch (classify_comfyui_object(*obj)) {
                case JsonKind::Workflow: workflow = to_valid_utf8(*obj); break;
                case JsonKind::Prompt: prompt = to_valid_utf8(*obj); break;
                case JsonKind::None: break;
            }
        }
    }
    return parse_comfyui_prompt_and_workflow(prompt, workflow);
}

ParsedFileInfo read_audio_metadata(const std::filesystem::path& path) {
    const std::string ext = file_extension(path);
    ParsedFileInfo out;
    if (ext == "mp3") {
        BufferedFile f(path);
        unsigned char h[10];
        if (!f.is_open() || !f.read_exact(h, 10) || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return out;
        const uint32_t size = syncsafe(h + 6);
        if (size == 0 || size > kMaxTagBytes) return out;
        std::string body;
        if (!f.read_bytes(body, size)) return out;
        out.metadata = parse_id3_frames(body, h[3]);
    } else if (ext == "wav" || ext == "flac" || ext == "ogg") {
        std::string buf;
        {
            BufferedFile f(path);
            if (!f.is_open()) return out;
            f.read_up_to(buf, kScanBytes);
        }
        const auto open = contains_json_open(buf);
        if (!open) return out;
        const auto obj = extract_balanced_json(std::string_view(buf).substr(*open));
        if (!obj) return out;
        if (obj->find("\"inputs\":") == std::string_view::npos && obj->find("\"nodes\":") == std::string_view::npos)
            return out;
        GenerationMetadata m = parse_comfyui_json(to_valid_utf8(*obj));
        if (m.positive_prompt || m.model_name || m.seed) out.metadata = std::move(m);
    }
    return out;
}

}  // namespace tessary
