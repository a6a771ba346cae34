// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <type_traits>
#include <variant>

namespace kivora::log {

// One value for a positional placeholder, rendered as the system renders
// values: booleans as true/false, numbers in their default text form, an
// absent value as "null".
class LogValue {
public:
    LogValue() = default;
    LogValue(std::nullopt_t) {}
    LogValue(bool value) : _value(value) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    LogValue(T value) : _value(static_cast<qint64>(value))
    {}
    LogValue(double value) : _value(value) {}
    LogValue(float value) : _value(static_cast<double>(value)) {}
    LogValue(const QString& value) : _value(value) {}
    LogValue(const char* value) : _value(QString::fromUtf8(value)) {}
    template <typename T>
    LogValue(const std::optional<T>& value)
    {
        if (value)
            *this = LogValue(*value);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(_value); }
    QString toText() const;

    // The value as one that came from outside the client (the media server,
    // the other party, the settings service): a line that carries one counts
    // against the facade's budget of outside text.
    LogValue fromOutside() const
    {
        LogValue outside = *this;
        outside._outside = true;
        return outside;
    }
    bool isFromOutside() const { return _outside; }

private:
    std::variant<std::monostate, bool, qint64, double, QString> _value;
    bool _outside = false;
};

// A value that came from outside the client; see LogValue::fromOutside.
inline LogValue outside(const LogValue& value) { return value.fromOutside(); }

} // namespace kivora::log
