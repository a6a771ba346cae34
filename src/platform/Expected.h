// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace kivora {

// The error side of an Expected: wraps the error value so that a T and an E of
// the same type stay apart.
template <typename E>
struct Unexpected {
    E error;
};

template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error)
{
    return {std::forward<E>(error)};
}

// A value or an error, never both: what parsers of outside input return.
template <typename T, typename E>
class Expected {
public:
    Expected(T value) : _state(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> error) : _state(std::in_place_index<1>, std::move(error.error)) {}

    bool hasValue() const { return _state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T& value() const& { return std::get<0>(_state); }
    T& value() & { return std::get<0>(_state); }
    T&& value() && { return std::get<0>(std::move(_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(_state); }

private:
    std::variant<T, E> _state;
};

} // namespace kivora
