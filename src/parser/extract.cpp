/*
 * Routes a file to its reader and holds the text decisions that several readers share.
 * extract_file_metadata reduces the path to a lower-case extension, finds its table row and calls
 * the reader there; the content plays no part in that choice. An unlisted extension and a row
 * without a reader both give an empty ParsedFileInfo.
 */
#include "parser/extract.hpp"

#include "common/text.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/file_reader.hpp"
#include "parser/formats.hpp"

namespace tessary {

std::string file_extension(const std::filesystem::path& path) {
    std::string_view p(path.native());
    // The last plain component: trailing "/" and "/." segments do not count.
    for (;;) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        // Removing "/." can expose another slash, so both trims repeat: "a/b.png/./" becomes
        // "a/b.png/." and then "a/b.png".
        if (p.size() >= 2 && p.substr(p.size() - 2) == "/.") {
            p.remove_suffix(2);
            continue;
        }
        break;
    }
    const size_t slash = p.rfind('/');
    std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".png" gives none, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || !is_valid_utf8(ext)) return {};
    return to_lower_full(ext);
}

ParsedFileInfo extract_file_metadata(const std::filesystem::path& path) {
    const FileFormat* format = find_file_format(file_extension(path));
    if (!format || !format->reader) return {};
    return format->reader(path);
}

std::optional<GenerationMetadata> parse_comfyui_prompt_and_workflow(
    const std::optional<std::string>& prompt, const std::optional<std::string>& workflow) {
    if (prompt) {
        GenerationMetadata m = parse_comfyui_json(*prompt);
        if (workflow) {
            m.raw_workflow_json = *workflow;
            if (!m.positive_prompt) {
                GenerationMetadata w = parse_comfyui_json(*workflow);
                // Prompt and tags move together so that the tags still belong to the prompt that
                // is kept; other fields found in the workflow are dropped.
                if (w.positive_prompt) {
                    m.positive_prompt = std::move(w.positive_prompt);
                    m.tags = std::move(w.tags);
                }
            }
        }
        return m;
    }
    if (workflow) {
        GenerationMetadata m = parse_comfyui_json(*workflow);
        m.raw_workflow_json = *workflow;
        return m;
    }
    return std::nullopt;
}

JsonKind classify_comfyui_object(std::string_view object) {
    // Tested first, so an object that holds both "nodes": and "inputs": counts as a workflow.
    if (object.find("\"nodes\":") != std::string_view::npos) return JsonKind::Workflow;
    if (object.find("\"inputs\":") != std::string_view::npos ||
        object.find("\"class_type\":") != std::string_view::npos)
        return JsonKind::Prompt;
    return JsonKind::None;
}

ParsedFileInfo read_text_file_metadata(const std::filesystem::path& path) {
    constexpr size_t kMaxTextRead = 4u << 20;
    std::string text;
    {
        BufferedFile f(path);
        if (f.is_open()) f.read_up_to(text, kMaxTextRead);
    }
    if (!is_valid_utf8(text)) return {};
    const auto has = [&](std::string_view s) { return text.find(s) != std::string::npos; };
    ParsedFileInfo out;
    if (has("Negative prompt:") || has("Steps:")) {
        out.metadata = parse_sdwebui_parameters(text);
    } else if (has("\"nodes\"") || has("\"class_type\"") || has("\"last_node_id\"")) {
        GenerationMetadata r = parse_comfyui_json(text);
        // The marker words can also occur in unrelated JSON, so the result is kept only when a
        // prompt, model or seed was found.
        if (r.positive_prompt || r.model_name || r.seed) out.metadata = std::move(r);
    }
    return out;
}

}  // namespace tessary
