/*
 * Loads and saves the application settings as commands. Saving parses the record before it touches
 * the store, so a malformed one returns its error with nothing written.
 */
#include "commands/settings_commands.hpp"

#include "commands/shell_services.hpp"

namespace tessary {

Result<std::string> cmd_get_app_settings(CommandContext& ctx) {
    return app_settings_to_json(load_app_settings(shell_services(ctx.app()).data_folder()));
}

Result<std::string> cmd_save_app_settings(CommandContext& ctx) {
    TESSARY_TRY(incoming, ctx.record<AppSettings>("settings", kAppSettingsExpecting, read_app_settings));
    const auto data_folder = shell_services(ctx.app()).data_folder();
    // A failed lookup becomes a null state below instead of ending the command.
    auto state = ctx.state();  // looked up, not required
    TESSARY_TRY_VOID(with_settings_store(state ? state.value() : nullptr, [&](SettingsStore& store) {
        return store.save(data_folder, std::move(incoming));
    }));
    return std::string("null");
}

}  // namespace tessary
