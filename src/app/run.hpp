#pragma once
// The program's start-up: settings, catalog and managed state, the window
// shell with its facilities, the set-up hook and the window-event listener,
// the command dispatcher, then the GTK main loop on this thread. Never
// returns: the process ends when window "main" is closed or destroyed, on a
// relaunch, or on a start-up failure (a message on stderr, exit code 1).
namespace tessary::app {

[[noreturn]] void run(int argc, char** argv);

}  // namespace tessary::app
