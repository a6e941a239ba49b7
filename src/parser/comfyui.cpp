/*
 * Turns ComfyUI JSON text into metadata, choosing between the two graph walks by the shape of the
 * root object. A root with "workflow" or "prompt" is a wrapper whose prompt graph is tried first,
 * with the workflow nodes as fallback; a root with a "nodes" array is the UI form; any other
 * object is walked as the API form. Text that does not parse to an object still yields metadata
 * with the tool type set.
 */
#include "parser/comfyui_graph.hpp"
#include "parser/comfyui_values.hpp"
#include "parser/dialects.hpp"

namespace tessary {

namespace {

bool has_prompt_or_model(const GenerationMetadata& m) {
    return m.positive_prompt.has_value() || m.model_name.has_value();
}

const Json* array_member(const Json& obj, std::string_view key) {
    const Json* v = json_member(obj, key);
    return v && v->is_array() ? v : nullptr;
}

}  // namespace

// Output can outgrow the reserve, since "null" is one byte longer than "NaN".
// {"cfg":-NaN,"t":"NaN"} becomes {"cfg":null,"t":"NaN"}.
std::string replace_number_words_with_null(std::string_view text) {
    static constexpr std::string_view kWords[] = {"-Infinity", "Infinity", "-NaN", "NaN"};
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (in_string) {
            // An escape is copied as a pair so that \" does not end the string early.
            if (c == '\\' && i + 1 < text.size()) {
                out.append(text.data() + i, 2);
                i += 2;
                continue;
            }
            if (c == '"') in_string = false;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '-' || c == 'I' || c == 'N') {
            bool replaced = false;
            for (std::string_view w : kWords) {
                if (text.substr(i).starts_with(w)) {
                    out += "null";
                    i += w.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += c;
        ++i;
    }
    return out;
}

GenerationMetadata parse_comfyui_json(std::string_view text) {
    GenerationMetadata meta;
    meta.tool_type = "comfyui";

    std::optional<Json> parsed;
    if (text.find("NaN") != std::string_view::npos || text.find("Infinity") != std::string_view::npos)
        parsed = parse_json(replace_number_words_with_null(text));
    else
        parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return meta;
    const Json& root = *parsed;

    const Json* workflow = json_member(root, "workflow");
    const Json* prompt = json_member(root, "prompt");
    if (workflow || prompt) {
        if (prompt && prompt->is_string()) {
            // The outer replacement leaves strings untouched, so the recursive call handles number
            // words in the nested text itself.
            GenerationMetadata inner = parse_comfyui_json(prompt->get_ref<const std::string&>());
            if (has_prompt_or_model(inner)) meta = std::move(inner);
        } else if (prompt && prompt->is_object()) {
            // Walking a copy lets a graph without prompt or model be dropped whole, including any
            // seed or steps it set.
            GenerationMetadata copy = meta;
            walk_comfyui_prompt_graph(*prompt, copy);
            if (has_prompt_or_model(copy)) meta = std::move(copy);
        }
        // A model found in the prompt graph does not stop this walk; a positive prompt does.
        if (!meta.positive_prompt && workflow && workflow->is_object() && !workflow->empty()) {
            if (const Json* nodes = array_member(*workflow, "nodes"))
                walk_comfyui_workflow_nodes(*nodes, array_member(*workflow, "links"), meta);
        }
        return meta;
    }
    if (const Json* nodes = array_member(root, "nodes")) {
        walk_comfyui_workflow_nodes(*nodes, array_member(root, "links"), meta);
        return meta;
    }
    walk_comfyui_prompt_graph(root, meta);
    return meta;
}

}  // namespace tessary
