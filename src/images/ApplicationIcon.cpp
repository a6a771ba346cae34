// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "images/ApplicationIcon.h"

#include <QDir>

namespace kivora::images {

QIcon applicationIcon()
{
    QIcon icon;
    const QDir images(QStringLiteral(":/kivora/images"));
    for (const QString& name : images.entryList({QStringLiteral("kivora-video_*.png")}, QDir::Files))
        icon.addFile(images.filePath(name));
    return icon;
}

} // namespace kivora::images
