// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as the reply to getKivoraSettings of the local settings service:
// decoding gives a record or a fault, the records build from what was decoded,
// and nothing crashes.

#include "SettingsDocuments.h"
#include "platform/soap/ReplyDecoder.h"
#include "platform/soap/WsdlReader.h"
#include "services/kivoramobilesettingsservice/beans/BeanCatalog.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Builds the description of the service from the tool's own WSDL and schema, then decodes each
// input against its getKivoraSettings operation. A decoded record has to carry the requested name
// and build through the bean catalog, and a failure has to carry a description; otherwise the run
// aborts, which the fuzzer reports as a crash. The same bytes then go through decodeFault, whose
// result is dropped. The description and the catalog are made on the first run and shared by later
// ones.
kivora::soap::ServiceDescription describeLocalService()
{
    using kivora::soap::WsdlReader;
    namespace docs = kivora::tools::settingsdocuments;
    WsdlReader reader;
    const QUrl url(QStringLiteral("http://127.0.0.1:8080/mobile/KivoraMobileSettingsService?wsdl"));
    const auto references =
        reader.addDocument(url, docs::wsdl(QStringLiteral("http://127.0.0.1:8080")), WsdlReader::DocumentKind::Wsdl);
    // The schema is added under the URL that reading the WSDL returned, so the WSDL has to come
    // first. The empty check stands before first(), which needs a non-empty list.
    if (!references || references->isEmpty() ||
        !reader.addDocument(references->first().url, docs::schema(), WsdlReader::DocumentKind::Schema))
        std::abort();
    auto described = reader.describe(QStringLiteral("KivoraMobileSettingsService"),
                                     QStringLiteral("KivoraMobileSettingsServicePort"));
    if (!described)
        std::abort();
    return described.value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kivora::soap::ServiceDescription service = describeLocalService();
    static const kivora::services::BeanCatalog catalog;
    // A view of the fuzzer's buffer without a copy, valid only during this call, so nothing static
    // may keep it.
    const QByteArray reply = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const auto operation = service.operations.constFind(QStringLiteral("getKivoraSettings"));
    kivora::soap::ReplyContext context;
    context.service = &service;
    context.operation = &*operation;
    context.catalog = &catalog;
    context.resultRecord = QStringLiteral("KivoraMobileSettings");
    context.source = QStringLiteral("http://127.0.0.1:8080/mobile/KivoraMobileSettingsService");
    const auto decoded = kivora::soap::decodeReply(reply, context);
    if (decoded) {
        if (!decoded->record || decoded->record->recordName != context.resultRecord)
            std::abort();
        if (!kivora::services::BeanCatalog::build(*decoded->record))
            std::abort();
    } else if (decoded.error().description.isEmpty()) {
        std::abort();
    }
    (void)kivora::soap::decodeFault(reply);
    return 0;
}
