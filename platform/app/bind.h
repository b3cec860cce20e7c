#pragma once

#include "platform/app/application.h"

#include <QObject>
#include <functional>
#include <type_traits>

namespace platform {

// Binds a component's event to a handler of a window, once. The handler is
// called through its member pointer, so a window that redefines a virtual
// handler gets its own; an error it raises reaches the error box. Events
// whose arguments the handler does not take (clicks, picks, edits) pass the
// component as the handler's sender.
template <typename Window, typename Component, typename Signal, typename Handler>
QMetaObject::Connection Bind(Window *window, Component *component, Signal signal, Handler handler)
{
    return QObject::connect(component, signal, window, Guarded([window, component, handler](auto &&...args) {
        if constexpr (std::is_invocable_v<Handler, Window *, decltype(args)...>)
            std::invoke(handler, window, std::forward<decltype(args)>(args)...);
        else
            std::invoke(handler, window, static_cast<QObject *>(component));
    }));
}

} // namespace platform
