#include "parser/dialects.hpp"

namespace tessary {

GenerationMetadata parse_sdwebui_parameters(std::string_view text) {
    GenerationMetadata meta;
    meta.tool_type = "sdwebui";
    meta.raw_parameters_text = std::string(text);
    return meta;
}

}  // namespace tessary
