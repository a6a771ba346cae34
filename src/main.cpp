// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "KivoraVideoProgram.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kivora_ScreenPlugin)

int main(int argc, char** argv) { return kivora::runKivoraVideo(argc, argv); }
