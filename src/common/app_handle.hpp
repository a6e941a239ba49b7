#pragma once
// The application handle: how the back end emits events to the page and
// reaches the services of the program that hosts it. The window shell and the
// test host each implement it; copies are shared pointers, cheap to pass to
// any thread.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessary {

class ShellServices;  // commands/shell_services.hpp

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Delivers one event with its payload (a JSON text written once) to every
    // listener of the name. Callable from any thread.
    virtual Result<void> emit(std::string_view event, std::string payload_json) = 0;
    // The host's data folder, clipboard, window and process hooks; null: those
    // of a process without a window.
    virtual const ShellServices* shell() const { return nullptr; }
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tessary
