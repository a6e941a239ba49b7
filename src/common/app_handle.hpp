#pragma once
// The application handle: how the back end emits events to the page. The
// window shell and the test host each implement it; copies are shared
// pointers, cheap to pass to any thread.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessary {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Delivers one event with its payload (a JSON text written once) to every
    // listener of the name. Callable from any thread.
    virtual Result<void> emit(std::string_view event, std::string payload_json) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tessary
