// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as a visit file of the settings service and the facility: a file
// that is accepted is accepted again once written back (as the facility
// does when the operator changes the visit), every reply builds from it, and
// nothing crashes.

#include "SettingsDocuments.h"
#include "VisitFile.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using kivora::tools::VisitFile;
namespace docs = kivora::tools::settingsdocuments;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto visit = VisitFile::parse(json);
    if (!visit) {
        if (visit.error().isEmpty())
            std::abort();
        return 0;
    }
    const auto again = VisitFile::parse(QJsonDocument(visit->root()).toJson());
    if (!again || again->root() != visit->root())
        std::abort();
    // A visit that started an hour ago, asked for now.
    const qint64 now = 1'800'000'000'000;
    if (docs::settingsReply(*visit, now, now - 3'600'000).isEmpty() || docs::versionReply(*visit).isEmpty() ||
        docs::contactUsReply(*visit).isEmpty() || docs::passwordResetReply(*visit, visit->login()).isEmpty())
        std::abort();
    return 0;
}
