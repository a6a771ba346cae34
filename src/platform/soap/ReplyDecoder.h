// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/soap/Fault.h"
#include "platform/soap/RecordModel.h"
#include "platform/soap/ServiceDescription.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace kivora::soap {

// What one reply gave.
struct DecodedReply {
    // The result record, when the operation returns one; a reply without a
    // return value gives a record without fields.
    std::optional<DecodedRecord> record;
    // The return element's text, when the operation returns no record;
    // absent when the reply carries no (or a nil) return value.
    std::optional<QString> value;
    // Values that did not fit their field and were left out, one line each.
    QStringList notes;
};

// Everything the decoder needs about the call the reply answers.
struct ReplyContext {
    const ServiceDescription* service = nullptr;
    const OperationDescription* operation = nullptr;
    // Observed; may be null when resultRecord is empty.
    const RecordCatalog* catalog = nullptr;
    // The record the return value becomes; empty: the value stays text.
    QString resultRecord;
    // The endpoint, as shown in fault descriptions.
    QString source;
};

// Decodes a reply to a successful exchange: the result, or the SOAP fault it
// carries, or why it cannot be read.
Expected<DecodedReply, Fault> decodeReply(const QByteArray& reply, const ReplyContext& context);

// The SOAP fault in a reply, if it is a well-formed SOAP envelope with a fault
// in its body; used for replies with an HTTP error status.
std::optional<Fault> decodeFault(const QByteArray& reply);

} // namespace kivora::soap
