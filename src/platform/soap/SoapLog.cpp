/*
 * Defines the logging category that SoapClient's messages go to.
 */
#include "platform/soap/SoapLog.h"

namespace kivora::soap {
Q_LOGGING_CATEGORY(lcSoap, "kivora.soap")
}
