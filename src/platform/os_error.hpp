#pragma once
// Operating-system errors as the page reads them: the system's message, then
// the code, "No such file or directory (os error 2)".
#include <string>

namespace tessary::platform {

std::string os_error_text(int error_number);

}  // namespace tessary::platform
