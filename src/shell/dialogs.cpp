/*
 * Shows the folder picker and the question box, or answers in their place from a file of prepared
 * lines. Both functions first ask DialogAnswers for a line; when there is one, `done` runs before
 * the function returns and no dialog appears. Otherwise the dialog is shown without blocking, and
 * `done` travels in a Holder attached to its "response" signal until the user answers.
 */
#include "shell/dialogs.hpp"

#include <gtk/gtk.h>

#include "common/json_read.hpp"
#include "platform/file_io.hpp"

namespace tessary::shell {

namespace {

constexpr size_t kMaxAnswersFile = 1 << 20;

// A dialog's `done`, held by its "response" handler and freed when the
// handler goes with the dialog, whether or not the dialog ever answered.
template <class Done>
struct Holder {
    Done done;

    // The signal connection owns the new Holder: GTK calls the deleter when the handler is
    // disconnected, which also happens when the dialog is destroyed.
    template <class Callback>
    static void connect(gpointer dialog, Callback callback, Done done) {
        g_signal_connect_data(dialog, "response", G_CALLBACK(callback), new Holder{std::move(done)},
                              [](gpointer data, GClosure*) { delete static_cast<Holder*>(data); }, GConnectFlags{});
    }
    // The answer to give, taken before the dialog (and the handler with it)
    // is let go.
    static Done take(gpointer data) { return std::move(static_cast<Holder*>(data)->done); }
};

}  // namespace

// Works as a queue kept in the file: with "true\nnull\n" this returns "true" and leaves "null\n"
// for the next dialog. A file that cannot be read counts as having no answer.
std::optional<std::string> DialogAnswers::take() {
    if (!file_) return std::nullopt;
    auto read = platform::read_regular_file(*file_, kMaxAnswersFile);
    if (!read) return std::nullopt;
    const std::string& text = read.value();
    const size_t nl = text.find('\n');
    std::string first = text.substr(0, nl);
    // Empty text without a newline means the answers are used up. An empty line that ends in a
    // newline still counts as an answer and is removed.
    if (first.empty() && nl == std::string::npos) return std::nullopt;
    (void)platform::write_file_atomically(*file_, nl == std::string::npos ? std::string() : text.substr(nl + 1));
    return first;
}

void pick_folder(GtkWindow* parent, const std::string& title, DialogAnswers& answers,
                 std::function<void(std::optional<std::string>)> done) {
    if (auto prepared = answers.take()) {
        auto v = parse_json(*prepared);
        // Anything but a JSON string, text that does not parse included, counts as cancelled.
        done(v && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt);
        return;
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    // Folders are picked by browsing; the "Recent" list holds files only.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
    using H = Holder<std::function<void(std::optional<std::string>)>>;
    H::connect(chooser, +[](GtkNativeDialog* d, gint response, gpointer data) {
        // Moved to a local first, since letting go of the dialog below can free the Holder that
        // `data` points to.
        auto done = H::take(data);
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
            g_autofree char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
            // The chooser gives null when the choice has no local file name; the answer is then
            // the same as for cancelling.
            if (f) path = f;
        }
        g_object_unref(d);  // the reference gtk_file_chooser_native_new gave
        done(std::move(path));
    }, std::move(done));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void ask_question(GtkWindow* parent, const std::string& message, const std::optional<std::string>& title,
                  QuestionKind kind, QuestionButtons buttons, DialogAnswers& answers,
                  std::function<void(bool)> done) {
    if (auto prepared = answers.take()) {
        auto v = parse_json(*prepared);
        // Only a JSON true means yes; any other value, or text that does not parse, means no.
        done(v && v->is_boolean() && v->get<bool>());
        return;
    }
    // A kind other than warning or info gets the message type that carries no icon.
    const GtkMessageType type = kind == QuestionKind::warning ? GTK_MESSAGE_WARNING
                                : kind == QuestionKind::info  ? GTK_MESSAGE_INFO
                                                              : GTK_MESSAGE_OTHER;
    const GtkButtonsType gbuttons = buttons == QuestionButtons::ok       ? GTK_BUTTONS_OK
                                    : buttons == QuestionButtons::yes_no ? GTK_BUTTONS_YES_NO
                                                                         : GTK_BUTTONS_OK_CANCEL;
    // The message is shown as plain text, never as markup.
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               gbuttons, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : "Tessary");
    using H = Holder<std::function<void(bool)>>;
    H::connect(dialog, +[](GtkDialog* d, gint response, gpointer data) {
        auto done = H::take(data);
        // Destroying the dialog frees the Holder, so `data` must not be used after this; `done` is
        // already a local and then runs with the dialog gone.
        gtk_widget_destroy(GTK_WIDGET(d));
        // Closing the window sends a different response code, so even a box with a single OK
        // button answers false when it is closed.
        done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    }, std::move(done));
    gtk_widget_show(dialog);
}

}  // namespace tessary::shell
