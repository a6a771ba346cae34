/*
 * Declares lcSoap so that source files can share one logging category.
 */
#pragma once

#include <QLoggingCategory>

namespace kivora::soap {
Q_DECLARE_LOGGING_CATEGORY(lcSoap)
}
