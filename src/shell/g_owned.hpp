#pragma once
// One reference to a GLib object held by a C++ object: what g_autoptr is
// for a local, for a class member. Released by the type's own function
// (g_object_unref unless another is named); empty holds nothing.
#include <glib-object.h>

#include <memory>

namespace tessary::shell {

template <auto release>
struct GRelease {
    template <class T>
    void operator()(T* p) const {
        release(p);
    }
};

template <class T, auto release = g_object_unref>
using GOwned = std::unique_ptr<T, GRelease<release>>;

}  // namespace tessary::shell
