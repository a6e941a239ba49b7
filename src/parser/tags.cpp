#include "parser/dialects.hpp"

namespace tessary {

std::vector<std::string> extract_tags(std::string_view prompt) {
    return {};
}

}  // namespace tessary
