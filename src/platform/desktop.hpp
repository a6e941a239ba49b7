#pragma once
// The desktop's file facilities through GIO: the freedesktop Trash, the
// default application for a file, and revealing a file in the file manager
// (org.freedesktop.FileManager1 over D-Bus). No path is ever put into a
// shell command line.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessary::platform {

inline constexpr int kRevealTimeoutMs = 5000;

enum class EntryKind { any, regular_file };

// The file URI (g_filename_to_uri) of an existing absolute path. A NUL
// byte, a relative path or URL, a missing entry (the OS error text) and,
// for regular_file, anything but a regular file are errors.
Result<std::string> existing_file_uri(std::string_view path, EntryKind kind);

// Moves the entry to the Trash (g_file_trash; never deletes it). The error
// is GIO's message.
Result<void> move_to_trash(std::string_view path);

// Starts the default application for the URI; GIO's message on failure.
Result<void> launch_default_for_uri(const std::string& uri);

// Asks the session's file manager to show the item selected (ShowItems,
// `timeout_ms` at most); GIO's message on failure.
Result<void> show_item_in_file_manager(const std::string& uri, int timeout_ms = kRevealTimeoutMs);

}  // namespace tessary::platform
