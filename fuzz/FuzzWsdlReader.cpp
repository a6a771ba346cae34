// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as a service description: a WSDL document, then (after a line
// "----") an imported schema. Reading, describing and encoding a call must
// give values or faults, never crash.

#include "platform/soap/RequestEncoder.h"
#include "platform/soap/WsdlReader.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kivora::soap::WsdlReader;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf("\n----\n");
    // Both parts are views of the input, as the whole is.
    const QByteArray wsdl = split < 0 ? input : QByteArray::fromRawData(input.constData(), split);
    const QByteArray schema =
        split < 0 ? QByteArray() : QByteArray::fromRawData(input.constData() + split + 6, input.size() - split - 6);

    WsdlReader reader;
    static const QUrl url(QStringLiteral("http://127.0.0.1:8080/mobile/KivoraMobileSettingsService?wsdl"));
    const auto references = reader.addDocument(url, wsdl, WsdlReader::DocumentKind::Wsdl);
    if (references && !schema.isEmpty() && !references->isEmpty())
        (void)reader.addDocument(references->first().url, schema, WsdlReader::DocumentKind::Schema,
                                 references->first().inheritedNamespace);
    const auto described = reader.describe(QStringLiteral("KivoraMobileSettingsService"),
                                           QStringLiteral("KivoraMobileSettingsServicePort"));
    if (!described)
        return 0;
    if (described->endpoint.scheme() != u"http" && described->endpoint.scheme() != u"https")
        std::abort();
    for (const auto& operation : described->operations) {
        if (!operation.unsupported.isEmpty())
            continue;
        (void)kivora::soap::encodeRequest(*described, operation, {QStringLiteral("login"), QStringLiteral("p<&>")});
    }
    return 0;
}
