#include "parser/dialects.hpp"

namespace tessary {

GenerationMetadata parse_novelai_comment(const Json& value) {
    GenerationMetadata meta;
    meta.tool_type = "novelai";
    return meta;
}

}  // namespace tessary
