#include "commands/path_access.hpp"

#include <mutex>
#include <vector>

#include "platform/file_status.hpp"
#include "platform/file_io.hpp"
#include "platform/path_rule.hpp"

namespace tessary {

namespace {

// How a path's text passed the first test.
enum class ByText { no, listed, cataloged };

std::vector<std::string> folders_of(FolderList& list) {
    std::lock_guard lock(list.mutex);
    return list.folders;
}

bool under_listed(std::string_view path, FolderList& list) {
    std::lock_guard lock(list.mutex);
    for (const auto& folder : list.folders)
        if (platform::path_is_under_folder(path, folder)) return true;
    return false;
}

ByText judge_text(const AppState& state, std::string_view path) {
    if (path.empty() || platform::has_nul_byte(path)) return ByText::no;
    const bool normal = platform::is_lexical_normal_form(path);
    if (state.db) {
        const std::string& data = state.db->data_folder_text();
        if (normal ? platform::path_is_under_folder(path, data)
                   : platform::path_is_under_folder(platform::lexical_normal_form(path).value_or(""), data))
            return ByText::no;
    }
    if (state.watcher && normal &&
        (under_listed(path, *state.watcher->library_folders) || under_listed(path, *state.watcher->temp_folders)))
        return ByText::listed;
    if (!state.db) return ByText::no;
    auto cataloged = state.db->has_item_path(path);
    return cataloged && *cataloged ? ByText::cataloged : ByText::no;
}

bool real_under_any(const AppState& state, const std::string& real, const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        const auto folder_real = state.real_paths.get(folder);
        if (folder_real && platform::path_is_under_folder(real, *folder_real)) return true;
    }
    return false;
}

// The second test, on the real path of what `path` names.
bool judge_real(const AppState& state, std::string_view path, const std::string& real, ByText by_text) {
    if (state.db) {
        const std::string& data = state.db->data_folder_text();
        const auto data_real = state.real_paths.get(data);
        if (platform::path_is_under_folder(real, data_real.value_or(data))) return false;
    }
    // No link on the way: the folder the text passed under is its own real
    // path, and a cataloged file outside every folder is the file itself.
    if (real == path) return true;
    if (state.watcher && (real_under_any(state, real, folders_of(*state.watcher->library_folders)) ||
                          real_under_any(state, real, folders_of(*state.watcher->temp_folders))))
        return true;
    // A cataloged file reached through a link (the items a removed folder
    // left in the catalog pass above only when reached through none): links
    // are followed only into watched folders, and before the watcher has
    // listed the catalog's folders (or without one) into those.
    if (by_text != ByText::cataloged || !state.db) return false;
    auto folders = state.db->list_watched_folders();
    return folders && real_under_any(state, real, *folders);
}

Error not_visible() { return make_error(std::string(kPathNotVisibleText)); }

}  // namespace

Result<platform::ResolvedFile> resolve_user_visible(const AppState& state, std::string_view path) {
    const ByText by_text = judge_text(state, path);
    if (by_text == ByText::no) return not_visible();
    TESSARY_TRY(file, platform::resolve_file(path));
    if (!judge_real(state, path, file.real, by_text)) return not_visible();
    return file;
}

Result<std::string> user_visible_entry(const AppState& state, std::string_view path) {
    const ByText by_text = judge_text(state, path);
    if (by_text == ByText::no) return not_visible();
    TESSARY_TRY(entry, platform::real_entry_path(path));
    if (!judge_real(state, path, entry, by_text)) return not_visible();
    return entry;
}

VisibleFileOpen open_user_visible_file(const AppState& state, std::string_view path) {
    using Status = VisibleFileOpen::Status;
    auto file = resolve_user_visible(state, path);
    if (!file) {
        if (file.error() == kPathNotVisibleText) return {Status::not_visible, {}};
        const auto kind = platform::entry_kind(std::string(path), true);
        return {kind == platform::EntryKind::missing ? Status::missing : Status::not_visible, {}};
    }
    auto fd = platform::open_for_reading(*file);
    if (!fd) return {Status::not_regular, {}};
    return {Status::opened, std::move(fd).value()};
}

}  // namespace tessary
