#pragma once
// Container readers behind extract_file_metadata and the byte scanners they
// share. Each reader takes a path and never fails.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "model/records.hpp"
#include "parser/extract.hpp"

namespace re2 {
class RE2;
}

namespace tessary {

// Lower-cased extension of the file name, empty when there is none.
std::string file_extension(const std::filesystem::path& path);

ParsedFileInfo read_png_text_chunks(const std::filesystem::path& path);
ParsedFileInfo read_text_file_metadata(const std::filesystem::path& path);
ParsedFileInfo read_jpeg_metadata(const std::filesystem::path& path);
ParsedFileInfo read_webp_metadata(const std::filesystem::path& path);
ParsedFileInfo read_mp4_file_metadata(const std::filesystem::path& path);
ParsedFileInfo read_webm_dimensions(const std::filesystem::path& path);
ParsedFileInfo read_audio_metadata(const std::filesystem::path& path);

using Dimensions = std::pair<uint32_t, uint32_t>;

std::optional<Dimensions> read_mp4_dimensions(std::string_view buffer);
std::optional<GenerationMetadata> read_video_metadata(std::string_view buffer);

// The ID3v2 tag body; major_version is byte 3 of the tag header (3 for
// v2.3 with plain frame sizes, 4 for v2.4 with syncsafe ones).
std::optional<GenerationMetadata> parse_id3_frames(std::string_view body, int major_version = 4);

std::optional<GenerationMetadata> analyze_exif_xmp_text(const std::optional<std::string>& exif,
                                                        const std::optional<std::string>& xmp);

// The JSON object at the very start of text (which must begin with "{").
std::optional<std::string_view> extract_balanced_json(std::string_view text);
// Offset of the first "{\"".
std::optional<size_t> contains_json_open(std::string_view text, size_t from = 0);
// Successive objects of a buffer, as the whole-buffer fallbacks read them:
// each "{\"" that opens an object which closes, the search going on right
// after the object, or two bytes further when it never closes.
class BalancedObjectScanner {
public:
    explicit BalancedObjectScanner(std::string_view buffer);
    ~BalancedObjectScanner();
    std::optional<std::string_view> next();

private:
    struct Reference;
    std::optional<std::optional<size_t>> from_references(size_t at) const;
    void add_reference(size_t start);
    std::string_view buf_;
    size_t pos_ = 0;
    std::vector<std::unique_ptr<Reference>> refs_;
};
// The balanced object after the first match of pattern; none when the pattern
// does not compile, does not match or the object never closes.
std::optional<std::string> extract_json_after_match(std::string_view text, std::string_view pattern);
std::optional<std::string> extract_json_after_match(std::string_view text, const re2::RE2& pattern);

// The ComfyUI reading shared by PNG, MP4 and ID3: the prompt parse, with the
// workflow text as raw_workflow_json and its positive prompt and tags when
// the prompt has none; a workflow alone is parsed with itself as raw text.
// Both absent: none.
std::optional<GenerationMetadata> parse_comfyui_prompt_and_workflow(
    const std::optional<std::string>& prompt, const std::optional<std::string>& workflow);

enum class JsonKind { None, Workflow, Prompt };
// "nodes": marks a workflow; "inputs": or "class_type": a prompt.
JsonKind classify_comfyui_object(std::string_view object);

}  // namespace tessary
