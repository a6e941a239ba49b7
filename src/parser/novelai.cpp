/*
 * Copies the known members of a parsed NovelAI comment into a GenerationMetadata, each one
 * independently, so a missing or mistyped member leaves just its own field unset.
 */
#include "parser/comfyui_values.hpp"
#include "parser/dialects.hpp"

namespace tessary {

GenerationMetadata parse_novelai_comment(const Json& value) {
    GenerationMetadata meta;
    meta.tool_type = "novelai";
    // tool_type is already set, so an empty or non-object value still yields a record that names
    // the tool.
    if (!value.is_object() || value.empty()) return meta;

    if (const Json* v = json_member(value, "prompt"); v && v->is_string()) {
        meta.positive_prompt = v->get_ref<const std::string&>();
        // Tags come from the positive prompt alone; "uc" contributes none.
        meta.tags = extract_tags(*meta.positive_prompt);
    }
    if (const Json* v = json_member(value, "uc"); v && v->is_string())
        meta.negative_prompt = v->get_ref<const std::string&>();
    if (const Json* v = json_member(value, "seed"))
        meta.seed = json_as_i64(*v);
    if (const Json* v = json_member(value, "steps"))
        if (auto u = json_as_non_negative(*v)) meta.steps = static_cast<uint32_t>(*u);
    if (const Json* v = json_member(value, "scale"))
        if (auto d = json_as_f64(*v)) meta.cfg_scale = to_f32(*d);
    if (const Json* v = json_member(value, "sampler"); v && v->is_string())
        meta.sampler = v->get_ref<const std::string&>();
    return meta;
}

}  // namespace tessary
