// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/soap/Fault.h"

#include <QNetworkReply>
#include <QStringList>
#include <QUrl>

namespace kivora::soap {

// The address as shown in fault descriptions: without user name or password.
QString shownAddress(const QUrl& url);

// The address's port, or its scheme's default: 443 for https, 80 otherwise.
int portOf(const QUrl& url);

// A fault for an exchange that failed below HTTP ("connection refused by
// 127.0.0.1:8080", "host name visits.example not resolved", "TLS error ...").
Fault networkFailure(QNetworkReply::NetworkError error, const QUrl& url, const QString& errorString,
                     const QStringList& tlsErrors);

} // namespace kivora::soap
