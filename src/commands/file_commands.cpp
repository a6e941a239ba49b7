/*
 * Carries out the page's actions on a single file. Every command first takes its path through
 * visible_path, so the access rule is checked before anything touches the disk or the desktop. The
 * free functions below do the work without that check, so a new command must go through
 * visible_path or with_path too.
 */
#include "commands/file_commands.hpp"

#include <filesystem>
#include <sys/stat.h>

#include "commands/path_access.hpp"
#include "commands/shell_services.hpp"
#include "common/json_writer.hpp"
#include "platform/desktop.hpp"
#include "platform/file_io.hpp"

namespace tessary {

namespace {

std::string json_null() { return "null"; }

// The `path` argument, once the access rule allows acting on it.
Result<std::string> visible_path(CommandContext& ctx) {
    TESSARY_TRY(path, ctx.text("path"));
    TESSARY_TRY(state, ctx.state());
    TESSARY_TRY_VOID(check_user_visible(*state, path));
    return path;
}

// Runs a body that takes the one `path` argument and answers null.
template <class Body>
Result<std::string> with_path(CommandContext& ctx, Body body) {
    TESSARY_TRY(path, visible_path(ctx));
    TESSARY_TRY_VOID(body(path));
    return json_null();
}

}  // namespace

Result<void> delete_to_trash(Database& db, std::string_view path) {
    // stat stops at the first NUL, so without this test a path such as "/a", NUL, "b" would be
    // looked up as "/a".
    if (platform::has_nul_byte(path)) return make_error(std::string(kFileNotFoundText));
    const std::string text(path);
    struct stat st {};
    if (::stat(text.c_str(), &st) != 0) return make_error(std::string(kFileNotFoundText));
    // The catalog row goes only after the move has succeeded; a failed move returns here and
    // leaves the item listed. The outcome of the row's deletion does not change the answer.
    if (auto r = platform::move_to_trash(text); !r)
        return make_error(std::string(kTrashFailedPrefix) + r.error());
    (void)db.delete_item_by_path(path);
    return {};
}

Result<void> show_in_explorer(std::string_view path) {
    TESSARY_TRY(uri, platform::existing_file_uri(path, platform::EntryKind::any));
    if (platform::show_item_in_file_manager(uri)) return {};
    // No file manager answers on the session bus: open the folder that
    // holds the item instead.
    const std::filesystem::path parent = std::filesystem::path(std::string(path)).parent_path();
    // For "/a/b.png" this opens "/a"; the item itself is not selected.
    TESSARY_TRY(folder, platform::existing_file_uri(parent.native(), platform::EntryKind::any));
    return platform::launch_default_for_uri(folder);
}

Result<void> open_file_with_default_app(std::string_view path) {
    TESSARY_TRY(uri, platform::existing_file_uri(path, platform::EntryKind::regular_file));
    return platform::launch_default_for_uri(uri);
}

Result<void> copy_file_to_clipboard(platform::Clipboard* clipboard, std::string_view path) {
    // Checked before the clipboard, so a bad path is reported as such even without a desktop
    // session.
    TESSARY_TRY(uri, platform::existing_file_uri(path, platform::EntryKind::any));
    if (clipboard == nullptr) return make_error(platform::kNoClipboardText);
    return clipboard->set_file(std::string(path), uri);
}

Result<std::string> read_text_content(std::string_view path) {
    return platform::read_utf8_text_file(path);
}

Result<std::string> cmd_delete_to_trash(CommandContext& ctx) {
    TESSARY_TRY(path, visible_path(ctx));
    // Fetched again because visible_path hands back only the path.
    TESSARY_TRY(state, ctx.state());
    TESSARY_TRY_VOID(delete_to_trash(*state->db, path));
    return json_null();
}

Result<std::string> cmd_show_in_explorer(CommandContext& ctx) {
    return with_path(ctx, [](const std::string& p) { return show_in_explorer(p); });
}

Result<std::string> cmd_open_file_with_default_app(CommandContext& ctx) {
    return with_path(ctx, [](const std::string& p) { return open_file_with_default_app(p); });
}

Result<std::string> cmd_copy_file_to_clipboard(CommandContext& ctx) {
    return with_path(ctx, [&ctx](const std::string& p) {
        // The local handle keeps the clipboard alive while the raw pointer is in use.
        auto clipboard = shell_services(ctx.app()).clipboard();
        return copy_file_to_clipboard(clipboard.get(), p);
    });
}

Result<std::string> cmd_read_text_content(CommandContext& ctx) {
    TESSARY_TRY(path, visible_path(ctx));
    TESSARY_TRY(text, read_text_content(path));
    std::string out;
    // An answer must be JSON, so the file's text is quoted and escaped as a JSON string.
    append_json_string(out, text);
    return out;
}

}  // namespace tessary
