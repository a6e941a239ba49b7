#include "parser/dialects.hpp"

namespace tessary {

GenerationMetadata parse_comfyui_json(std::string_view text) {
    GenerationMetadata meta;
    meta.tool_type = "comfyui";
    return meta;
}

}  // namespace tessary
