/*
 * Puts one file on the system clipboard in several formats, so that both file managers and text
 * fields can paste it. set_file prepares all formats at once in a heap object and hands it to GTK,
 * which calls get_cb for each paste and clear_cb when the contents are replaced.
 */
#include "shell/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include "shell/ui_thread.hpp"

namespace tessary::shell {

namespace {

// These values are the info numbers in the target table, and GTK passes them back to get_cb.
enum Target : guint { uri_list, gnome_copied_files, text };

void get_cb(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
    const auto* offer = static_cast<const platform::ClipboardFileOffer*>(owner);
    const std::string& bytes = info == uri_list             ? offer->uri_list
                               : info == gnome_copied_files ? offer->gnome_copied_files
                                                            : offer->text;
    if (info == text) {
        // GTK converts the text to the encoding of the requested target.
        gtk_selection_data_set_text(data, bytes.c_str(), static_cast<gint>(bytes.size()));
        return;
    }
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void clear_cb(GtkClipboard*, gpointer owner) { delete static_cast<platform::ClipboardFileOffer*>(owner); }

}  // namespace

Result<void> GtkFileClipboard::set_file(const std::string& path, const std::string& uri) {
    bool ok = false;
    // Waiting is what lets the lambda use ok, path and uri by reference.
    run_on_ui_and_wait([&] {
        static const GtkTargetEntry targets[] = {
            {const_cast<gchar*>("text/uri-list"), 0, uri_list},
            {const_cast<gchar*>("x-special/gnome-copied-files"), 0, gnome_copied_files},
            {const_cast<gchar*>("UTF8_STRING"), 0, text},
            {const_cast<gchar*>("text/plain;charset=utf-8"), 0, text},
            {const_cast<gchar*>("text/plain"), 0, text},
        };
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        auto* offer = new platform::ClipboardFileOffer(platform::clipboard_offer_for_file(path, uri));
        ok = gtk_clipboard_set_with_data(cb, targets, G_N_ELEMENTS(targets), get_cb, clear_cb, offer);
        // When the call fails GTK does not run clear_cb, so the offer is still ours to free.
        if (!ok) delete offer;
        else gtk_clipboard_set_can_store(cb, nullptr, 0);
    });
    if (!ok) return make_error("the clipboard could not be taken");
    return {};
}

}  // namespace tessary::shell
