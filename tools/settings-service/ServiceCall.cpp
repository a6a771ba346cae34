// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "ServiceCall.h"

#include "SettingsDocuments.h"
#include "platform/soap/GuardedXmlReader.h"
#include "platform/soap/QualifiedName.h"

namespace kivora::tools {

// Reads a SOAP 1.1 request by element depth: the envelope is at 1, Body at 2, the operation at 3
// and its arguments at 4. Reading stops at the first element that doesn't fit, with the fault text
// in error; operation and arguments may then be half filled, so callers must look at error first.
ServiceCall readCall(const QByteArray& body)
{
    using soap::GuardedXmlReader;
    GuardedXmlReader reader(body);
    ServiceCall call;
    int bodyDepth = 0;
    while (reader.next()) {
        if (!reader.isStart())
            continue;
        if (reader.depth() == 2 && reader.namespaceUri() == soap::xmlns::SOAP11_ENVELOPE &&
            reader.localName() == u"Body") {
            bodyDepth = 2;
        } else if (bodyDepth && reader.depth() == 3) {
            if (reader.namespaceUri() != settingsdocuments::NAMESPACE) {
                call.error = QStringLiteral("Cannot find dispatch method for {%1}%2")
                                 .arg(reader.namespaceUri(), reader.localName());
                return call;
            }
            call.operation = reader.localName().toString();
        } else if (bodyDepth && reader.depth() == 4) {
            if (!reader.namespaceUri().isEmpty()) {
                call.error = QStringLiteral("Unmarshalling Error: unexpected element {%1}%2")
                                 .arg(reader.namespaceUri(), reader.localName());
                return call;
            }
            const QString name = reader.localName().toString();
            // "arg3" gives 3; a name without the prefix gives -1 and is refused below.
            const qsizetype index = name.startsWith(u"arg") ? name.mid(3).toInt() : -1;
            if (index < 0 || index > ServiceCall::MAX_ARGUMENT_INDEX) {
                call.error = QStringLiteral("Unmarshalling Error: unexpected element %1").arg(name);
                return call;
            }
            // Arguments may come in any order or with gaps: arg2 alone makes a list of three, the
            // first two empty. The index limit keeps the list at nine or fewer.
            while (call.arguments.size() <= index)
                call.arguments.append(QString());
            call.arguments[index] = reader.readText();
        } else if (reader.depth() >= 2 && !bodyDepth) {
            // Passes over a Header, with all it holds, before the Body.
            reader.skipElement();
        }
    }
    // The loop also ends on broken XML, so that is told apart from a normal end here.
    if (reader.failed())
        call.error = QStringLiteral("Couldn't create SOAP message: %1").arg(reader.failureText());
    else if (call.operation.isEmpty())
        call.error = QStringLiteral("Couldn't create SOAP message: no operation in the body");
    return call;
}

} // namespace kivora::tools
