#pragma once
// The media server's access rule: the one the file commands use
// (commands/path_access.hpp), with its answer as the server needs it.
#include <string_view>

#include "commands/app_state.hpp"
#include "shell/media_server.hpp"

namespace tessary::shell {

MediaFile open_media_file(const AppState& state, std::string_view path);

}  // namespace tessary::shell
