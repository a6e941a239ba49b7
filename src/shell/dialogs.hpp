#pragma once
// The native dialogs the page asks for: the folder picker and the OK/Cancel
// question. Each is shown modal over the main window and answers through
// its callback when the user is done; none runs a nested main loop. UI
// thread only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace tessary::shell {

// Answers prepared by an end-to-end test, one JSON value a line, taken
// from the top of the file by each dialog in turn: a path text or null for
// the folder picker, true or false for a question. The program reads the
// file only when started with --automation; without a prepared answer the
// real dialog is shown.
inline constexpr const char* kDialogAnswersVariable = "TESSARY_DIALOG_ANSWERS";

class DialogAnswers {
public:
    // Disabled: every dialog is real.
    DialogAnswers() = default;
    explicit DialogAnswers(std::filesystem::path file) : file_(std::move(file)) {}
    // The next prepared answer (a JSON text), removed from the file.
    std::optional<std::string> take();

private:
    std::optional<std::filesystem::path> file_;
};

// The folder picker: the chosen folder, or nullopt when cancelled.
void pick_folder(GtkWindow* parent, const std::string& title, DialogAnswers& answers,
                 std::function<void(std::optional<std::string>)> done);

enum class QuestionKind { info, warning, other };
enum class QuestionButtons { ok, ok_cancel, yes_no };

// A modal question: true for OK or Yes, false for Cancel, No or closing it.
void ask_question(GtkWindow* parent, const std::string& message, const std::optional<std::string>& title,
                  QuestionKind kind, QuestionButtons buttons, DialogAnswers& answers,
                  std::function<void(bool)> done);

}  // namespace tessary::shell
