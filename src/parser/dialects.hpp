#pragma once
// The generation-parameter dialects, called by the container readers.
// Each always returns a record and never fails.
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.hpp"
#include "model/records.hpp"

namespace tessary {

// ComfyUI prompt or workflow JSON text; tool_type "comfyui".
GenerationMetadata parse_comfyui_json(std::string_view text);

// Stable Diffusion web UI "parameters" text; tool_type "sdwebui".
GenerationMetadata parse_sdwebui_parameters(std::string_view text);

// NovelAI "Comment" JSON value, already parsed; tool_type "novelai".
GenerationMetadata parse_novelai_comment(const Json& value);

// Tags taken from a positive prompt.
std::vector<std::string> extract_tags(std::string_view prompt);

}  // namespace tessary
