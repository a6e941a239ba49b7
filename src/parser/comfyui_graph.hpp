#pragma once
// The ComfyUI graph walks behind parse_comfyui_json: the API form
// ("prompt": node id -> {class_type, inputs}) and the UI form ("workflow":
// nodes and links arrays).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_read.hpp"
#include "model/records.hpp"

namespace tessary {

// Replaces the number words NaN, -NaN, Infinity and -Infinity by null where
// they stand outside JSON strings; texts inside strings keep them.
std::string replace_number_words_with_null(std::string_view text);

// API form. `prompt` is the object of nodes keyed by node id.
void walk_comfyui_prompt_graph(const Json& prompt, GenerationMetadata& meta);

// The prompt text behind an input value (a literal or a link ["id", slot]).
std::optional<std::string> resolve_input_text(const Json& value, const Json& prompt, unsigned depth);

// The seed behind an input value (a number or a link); 1 to 2^63 - 1.
std::optional<int64_t> extract_seed(const Json* value, const Json& prompt, unsigned depth);

// UI form. `nodes` and `links` are the arrays of the workflow object; `links`
// may be null.
void walk_comfyui_workflow_nodes(const Json& nodes, const Json* links, GenerationMetadata& meta);

}  // namespace tessary
