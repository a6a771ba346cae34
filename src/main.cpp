/*
 * Imports the screen's QML plugin and leaves the run, exit code included, to runKivoraVideo().
 */
#include "KivoraVideoProgram.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kivora_ScreenPlugin)

int main(int argc, char** argv) { return kivora::runKivoraVideo(argc, argv); }
