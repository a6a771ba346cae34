// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kivora::tools {

// A SOAP request to the settings service, as read from the bytes a client
// posted: the operation and its arg0 to arg8, or the fault text that answers it.
struct ServiceCall {
    // Arguments past arg8 are refused.
    static constexpr int MAX_ARGUMENT_INDEX = 8;

    QString operation;
    QStringList arguments;
    // Empty when the request was read.
    QString error;
};

// The operation and its arguments from a request envelope; any bytes.
ServiceCall readCall(const QByteArray& body);

} // namespace kivora::tools
