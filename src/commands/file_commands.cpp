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

// The file the `path` argument leads to, once the access rule allows acting
// on it: every later step uses its real path, so a link swapped meanwhile
// leads nowhere new.
Result<platform::ResolvedFile> visible_file(CommandContext& ctx) {
    TESSARY_TRY(path, ctx.text("path"));
    TESSARY_TRY(state, ctx.state());
    return resolve_user_visible(*state, path);
}

// Runs a body on the real path of the visible file and answers null.
template <class Body>
Result<std::string> with_real_path(CommandContext& ctx, Body body) {
    TESSARY_TRY(file, visible_file(ctx));
    TESSARY_TRY_VOID(body(file.real));
    return json_null();
}

}  // namespace

Result<void> delete_to_trash(Database& db, std::string_view path, std::string_view entry) {
    if (platform::has_nul_byte(path)) return make_error(std::string(kFileNotFoundText));
    const std::string text(path);
    struct stat st {};
    if (::stat(text.c_str(), &st) != 0) return make_error(std::string(kFileNotFoundText));
    if (auto r = platform::move_to_trash(entry); !r)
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

Result<std::string> read_text_content(const platform::ResolvedFile& file) {
    TESSARY_TRY(fd, platform::open_for_reading(file));
    return platform::utf8_text(platform::read_open_file(fd.get()));
}

Result<std::string> cmd_delete_to_trash(CommandContext& ctx) {
    TESSARY_TRY(path, ctx.text("path"));
    TESSARY_TRY(state, ctx.state());
    // The entry itself: a link in the library goes to the Trash, never the
    // file it points to.
    auto entry = user_visible_entry(*state, path);
    if (!entry) {
        if (entry.error() == kPathNotVisibleText) return std::move(entry).take_error();
        return make_error(std::string(kFileNotFoundText));  // its folder is not there
    }
    TESSARY_TRY_VOID(delete_to_trash(*state->db, path, *entry));
    return json_null();
}

Result<std::string> cmd_show_in_explorer(CommandContext& ctx) {
    return with_real_path(ctx, [](const std::string& p) { return show_in_explorer(p); });
}

Result<std::string> cmd_open_file_with_default_app(CommandContext& ctx) {
    return with_real_path(ctx, [](const std::string& p) { return open_file_with_default_app(p); });
}

Result<std::string> cmd_copy_file_to_clipboard(CommandContext& ctx) {
    return with_real_path(ctx, [&ctx](const std::string& p) {
        auto clipboard = shell_services(ctx.app()).clipboard();
        return copy_file_to_clipboard(clipboard.get(), p);
    });
}

Result<std::string> cmd_read_text_content(CommandContext& ctx) {
    TESSARY_TRY(file, visible_file(ctx));
    TESSARY_TRY(text, read_text_content(file));
    std::string out;
    append_json_string(out, text);
    return out;
}

}  // namespace tessary
