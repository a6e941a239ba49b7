#pragma once
// The persisted user settings, "settings.json" in the data folder: the
// record with its defaults, the strict reader, the file and answer forms,
// and the store that loads and saves it at start, for the page and for the
// window-state saver.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.hpp"
#include "common/result.hpp"

namespace tessary {

struct AppSettings {
    bool is_sidebar_open = true;
    std::string layout_mode = "Tile";
    std::string grid_size = "medium";
    std::string sort_by = "date_desc";
    std::optional<std::string> selected_folder;
    std::optional<std::vector<std::string>> selected_media_types;
    std::optional<std::vector<std::string>> selected_extensions;
    std::optional<bool> only_favorites;
    std::optional<bool> only_with_metadata;
    std::optional<bool> only_without_metadata;
    std::optional<bool> quick_scan_on_startup;
    std::optional<double> window_width;
    std::optional<double> window_height;
    std::optional<double> window_x;
    std::optional<double> window_y;
    std::optional<bool> is_maximized;
    std::optional<bool> disable_gpu;

    bool operator==(const AppSettings&) const = default;
};

inline constexpr size_t kAppSettingsFieldCount = 17;
inline constexpr std::string_view kAppSettingsFileName = "settings.json";
// The record's description in the reader's error texts.
inline constexpr std::string_view kAppSettingsExpecting = "struct AppSettings";

AppSettings default_app_settings();

// The field index of a key (exact bytes), or nullopt for a key to skip.
std::optional<size_t> app_settings_field_from_key(std::string_view key);

// Reads the record from a JSON object (by key) or an array of every field (in
// declaration order). The error is the bare detail text: "missing field
// `sort_by`", "invalid type: string \"x\", expected f64", "invalid length
// 3, expected struct AppSettings with 17 elements", ...
Result<AppSettings> read_app_settings(const Json& value);

// The strict reading of the file text: no byte-order mark, one object or
// array, a table key at most once, nothing but white space after it.
Result<AppSettings> parse_app_settings_file(std::string_view text);

// The file form (two-space indent, lists over several lines, no final line
// break) and the compact answer form.
std::string app_settings_to_pretty_json(const AppSettings& settings);
std::string app_settings_to_json(const AppSettings& settings);

// The stored settings of the data folder (created when missing), or the
// defaults whole when the file is missing, unreadable, not UTF-8 or
// malformed. Never fails. Needs no lock: every write replaces the file whole.
AppSettings load_app_settings(const std::filesystem::path& data_folder);

// The part of the merge: fields of `stored` taken where `incoming` is absent.
void merge_stored_app_settings(AppSettings& incoming, const AppSettings& stored);

// The writer of "settings.json": every load-merge-write of the file runs
// under its lock, so two overlapping saves (the page's and the window-state
// saver's) cannot drop one side's change. The application state owns the
// one store of the process.
class SettingsStore {
public:
    // Merges the stored window fields and disable_gpu into `incoming` where
    // it has none, and writes the result; the write replaces the file
    // atomically.
    Result<void> save(const std::filesystem::path& data_folder, AppSettings incoming);

    // Loads, applies `change` and writes back (the window-state saver).
    Result<void> update(const std::filesystem::path& data_folder,
                        const std::function<void(AppSettings&)>& change);

private:
    std::mutex mutex_;
};

}  // namespace tessary
