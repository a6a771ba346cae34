// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "VisitFile.h"

#include <QByteArray>
#include <QString>

namespace kivora::tools {

// The documents and messages of the local settings service, written the way
// a JAX-WS service writes them: document/literal wrapped, the schema imported
// from "?xsd=1", unqualified children named arg0, arg1, an empty soapAction.
namespace settingsdocuments {

inline const QString NAMESPACE = QStringLiteral("http://mobile.service.kivora.example/");
inline const QString PATH = QStringLiteral("/mobile/KivoraMobileSettingsService");

// base: "http://host:port", as the client addressed the service.
QByteArray wsdl(const QString& base);
QByteArray schema();

// The reply to an operation. nowMs and startedMs (wall clock, ms since the
// epoch) turn the visit's start and end into offsets from now.
QByteArray settingsReply(const VisitFile& visit, qint64 nowMs, qint64 startedMs);
QByteArray versionReply(const VisitFile& visit);
QByteArray contactUsReply(const VisitFile& visit);
QByteArray passwordResetReply(const VisitFile& visit, const QString& text);
QByteArray fault(const QString& code, const QString& text);

} // namespace settingsdocuments
} // namespace kivora::tools
