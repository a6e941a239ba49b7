#pragma once
// The page's access to "settings.json".
#include <string>

#include "commands/dispatcher.hpp"

namespace tessary {

// get_app_settings: the stored settings in the answer form. save_app_settings:
// reads the `settings` record, saves it through the state's store, answers
// null.
Result<std::string> cmd_get_app_settings(CommandContext& ctx);
Result<std::string> cmd_save_app_settings(CommandContext& ctx);

}  // namespace tessary
