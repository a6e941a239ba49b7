#include "commands/catalog_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <vector>

#include "commands/folder_argument.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "db/search_filter.hpp"
#include "model/records_json.hpp"
#include "watcher/folder_watcher.hpp"

namespace tessary {

namespace fs = std::filesystem;

namespace {

const std::string kNull = "null";

// The result written by `write`, or the operation's error text.
template <class T, class Write>
Result<std::string> answer_with(Result<T> result, Write&& write) {
    TESSARY_TRY(value, std::move(result));
    std::string out;
    write(out, value);
    return out;
}

// [text, count] pairs from a list of catalog rows.
template <class Row, class Count>
std::string pairs_json(const std::vector<Row>& rows, std::string Row::*text, Count Row::*count) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (const Row& row : rows) {
        w.begin_array();
        w.write_string(row.*text);
        if constexpr (std::is_signed_v<Count>)
            w.write_i64(row.*count);
        else
            w.write_u64(row.*count);
        w.end_array();
    }
    w.end_array();
    return out;
}

// The subfolders of `parent` on disk (links not followed), each with the
// number of catalog items in it and below it, sorted by path text. All
// children are counted from one read of the catalog; when it fails every
// count is 0.
std::vector<DirectoryCount> subfolder_counts(Database& db, const std::string& parent) {
    std::vector<DirectoryCount> out;
    std::error_code ec;
    if (!fs::is_directory(fs::path(parent), ec) || ec) return out;
    fs::directory_iterator it(fs::path(parent), ec);
    if (ec) return out;
    const bool ends_in_separator = !parent.empty() && parent.back() == '/';
    std::vector<std::string> children;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        if (sec || !fs::is_directory(st)) continue;
        std::string path = parent;
        if (!ends_in_separator) path.push_back('/');
        path += to_valid_utf8(it->path().filename().native());
        children.push_back(std::move(path));
    }
    const auto counts = db.count_items_below(parent, children);
    for (size_t i = 0; i < children.size(); ++i)
        out.push_back(DirectoryCount{std::move(children[i]), counts ? (*counts)[i] : 0});
    std::stable_sort(out.begin(), out.end(),
                     [](const DirectoryCount& a, const DirectoryCount& b) { return a.directory < b.directory; });
    return out;
}

}  // namespace

Result<std::string> cmd_get_items(CommandContext& ctx) {
    TESSARY_TRY(filter, ctx.record<SearchFilter>("filter", search_filter_expecting(), read_search_filter));
    if (filter.folder_path) {
        // The empty text takes every folder, as no folder does.
        if (filter.folder_path->empty()) {
            filter.folder_path.reset();
        } else {
            TESSARY_TRY(folder, folder_path_form(*filter.folder_path));
            filter.folder_path = std::move(folder);
        }
    }
    TESSARY_TRY(state, ctx.state());
    // The answer text straight from the rows, at its final size.
    return state->db->query_items_json(std::move(filter));
}

Result<std::string> cmd_get_item_metadata(CommandContext& ctx) {
    TESSARY_TRY(id, ctx.text("id"));
    TESSARY_TRY(state, ctx.state());
    return answer_with(state->db->read_metadata(id),
                       [](std::string& out, const auto& meta) { write_generation_metadata_json(out, meta); });
}

Result<std::string> cmd_toggle_favorite(CommandContext& ctx) {
    TESSARY_TRY(id, ctx.text("id"));
    TESSARY_TRY(favorite, ctx.boolean("isFavorite"));
    TESSARY_TRY(state, ctx.state());
    TESSARY_TRY_VOID(state->db->set_favorite(id, favorite));
    return kNull;
}

Result<std::string> cmd_get_watched_folders(CommandContext& ctx) {
    TESSARY_TRY(state, ctx.state());
    return answer_with(state->db->list_watched_folders(),
                       [](std::string& out, const auto& folders) { write_string_list_json(out, folders); });
}

Result<std::string> cmd_get_extension_counts(CommandContext& ctx) {
    TESSARY_TRY(folder, optional_folder_argument(ctx, "folderPath", true));
    TESSARY_TRY(state, ctx.state());
    return answer_with(
        state->db->count_extensions(folder ? std::optional<std::string_view>(*folder) : std::nullopt),
        [](std::string& out, const auto& counts) {
            out = pairs_json(counts, &ExtensionCount::extension, &ExtensionCount::count);
        });
}

Result<std::string> cmd_get_subfolders(CommandContext& ctx) {
    TESSARY_TRY(state, ctx.state());
    TESSARY_TRY(parent, optional_folder_argument(ctx, "parentFolder"));
    if (!parent) {
        return answer_with(state->db->get_directory_counts(std::nullopt), [](std::string& out, const auto& counts) {
            out = pairs_json(counts, &DirectoryCount::directory, &DirectoryCount::count);
        });
    }
    return pairs_json(subfolder_counts(*state->db, *parent), &DirectoryCount::directory, &DirectoryCount::count);
}

Result<std::string> cmd_clear_database(CommandContext& ctx) {
    TESSARY_TRY(state, ctx.state());
    TESSARY_TRY_VOID(state->db->clear_all());
    (void)clear_cache(*state->cache);
    (void)state->db->checkpoint_wal();
    return kNull;
}

Result<std::string> cmd_remove_watched_folder(CommandContext& ctx) {
    TESSARY_TRY(typed, ctx.text("folderPath"));
    TESSARY_TRY(folder, folder_path_form(typed));
    TESSARY_TRY(remove_items, ctx.optional_boolean("removeItems"));
    TESSARY_TRY(state, ctx.state());
    // Without a running watcher this fails; the catalog row goes regardless.
    (void)remove_library_watch(*state->watcher, folder);
    // No scan in progress writes anything of the folder from here on.
    state->watcher->scans.folder_removed(folder);
    TESSARY_TRY_VOID(state->db->delete_watched_folder(folder, remove_items.value_or(true)));
    // A row stored as typed by an older build goes with it.
    if (typed != folder) (void)state->db->delete_watched_folder(typed, false);
    (void)state->db->checkpoint_wal();
    return kNull;
}

}  // namespace tessary
