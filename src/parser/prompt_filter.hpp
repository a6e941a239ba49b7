#pragma once
// The one test the ComfyUI graph walks share: is a text value of a node not a
// prompt (an option word, a file name, an instruction for a language model)?
#include <string_view>

namespace tessary {

// True when the text must not be taken as a prompt.
bool is_not_prompt_text(std::string_view text);

}  // namespace tessary
