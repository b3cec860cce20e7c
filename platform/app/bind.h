#pragma once

#include "platform/app/application.h"

#include <QObject>
#include <functional>
#include <type_traits>

namespace platform {

namespace detail {
template <typename Handler, typename Window, typename Arguments>
struct TakesSignalArguments;
template <typename Handler, typename Window, typename... Arguments>
struct TakesSignalArguments<Handler, Window, QtPrivate::List<Arguments...>>
    : std::is_invocable<Handler, Window *, Arguments...> {};
} // namespace detail

// Binds a component's event to a handler of a window, once. The handler is
// called through its member pointer, so a window that redefines a virtual
// handler gets its own; an error it raises reaches the error box. Events
// whose arguments the handler does not take (clicks, picks, edits) pass the
// component as the handler's sender.
template <typename Window, typename Component, typename Signal, typename Handler>
QMetaObject::Connection Bind(Window *window, Component *component, Signal signal, Handler handler)
{
    using Arguments = typename QtPrivate::FunctionPointer<Signal>::Arguments;
    static_assert(detail::TakesSignalArguments<Handler, Window, Arguments>::value
                      || std::is_invocable_v<Handler, Window *, QObject *>,
                  "the handler takes neither the event's arguments nor a sender");
    return QObject::connect(component, signal, window, Guarded([window, component, handler](auto &&...args) {
        // Qt also tries shorter argument lists; those call nothing.
        if constexpr (std::is_invocable_v<Handler, Window *, decltype(args)...>) {
            Q_UNUSED(component)
            std::invoke(handler, window, std::forward<decltype(args)>(args)...);
        } else if constexpr (std::is_invocable_v<Handler, Window *, QObject *>) {
            std::invoke(handler, window, static_cast<QObject *>(component));
        }
    }));
}

} // namespace platform
