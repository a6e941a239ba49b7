#pragma once
// The system clipboard holding one file the way file managers paste it.
// Callable from any thread: the work is done on the UI thread.
#include "platform/clipboard.hpp"

namespace tessary::shell {

class GtkFileClipboard final : public platform::Clipboard {
public:
    Result<void> set_file(const std::string& path, const std::string& uri) override;
};

}  // namespace tessary::shell
