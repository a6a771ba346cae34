// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/soap/Fault.h"
#include "platform/soap/ServiceDescription.h"

#include <QByteArray>
#include <QVariantList>

namespace kivora::soap {

// One call as it goes on the wire.
struct EncodedRequest {
    QByteArray body;
    QByteArray contentType;
    // The SOAPAction header's value, quoted; empty for SOAP 1.2, which
    // carries the action in the content type.
    QByteArray soapAction;
};

// Writes the envelope of one call. The arguments fill the request wrapper's
// children in their declared order; an absent (null) argument leaves its child
// out. Texts, numbers, flags and date-times are accepted.
Expected<EncodedRequest, Fault> encodeRequest(const ServiceDescription& service, const OperationDescription& operation,
                                              const QVariantList& arguments);

} // namespace kivora::soap
