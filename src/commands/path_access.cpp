/*
 * Decides whether a path may be acted on, in a fixed order: malformed text and the data folder are
 * refused first, the in-memory folder lists may then accept, and an exact catalog lookup settles
 * the rest. check_user_visible turns that answer into a Result.
 */
#include "commands/path_access.hpp"

#include <mutex>

#include "platform/path_rule.hpp"

namespace tessary {

namespace {

bool under_listed(std::string_view path, FolderList& list) {
    std::lock_guard lock(list.mutex);
    for (const auto& folder : list.folders)
        if (platform::path_is_under_folder(path, folder)) return true;
    return false;
}

}  // namespace

bool path_is_user_visible(const AppState& state, std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    const bool normal = platform::is_lexical_normal_form(path);
    if (state.db) {
        const std::string& data = state.db->data_folder_text();
        // A path not in normal form is normalised for this test alone, so "/data/x/../f" is still
        // refused when the data folder is "/data".
        if (normal ? platform::path_is_under_folder(path, data)
                   : platform::path_is_under_folder(platform::lexical_normal_form(path).value_or(""), data))
            return false;
    }
    if (state.watcher && normal &&
        (under_listed(path, *state.watcher->library_folders) ||
         under_listed(path, *state.watcher->temp_folders)))
        return true;
    if (!state.db) return false;
    auto cataloged = state.db->has_item_path(path);
    return cataloged && *cataloged;
}

Result<void> check_user_visible(const AppState& state, std::string_view path) {
    if (path_is_user_visible(state, path)) return {};
    return make_error(std::string(kPathNotVisibleText));
}

}  // namespace tessary
