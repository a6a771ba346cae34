/*
 * Asks the listeners, through one request they share, whether exit may proceed.
 */
#include "platform/runtime/AppLifecycle.h"

namespace kivora::runtime {

bool AppLifecycle::notifyExiting()
{
    ExitRequest request;
    Q_EMIT exiting(request);
    return !request.cancelled();
}

} // namespace kivora::runtime
