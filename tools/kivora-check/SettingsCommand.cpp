// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Commands.h"

#include "platform/runtime/QtRuntime.h"
#include "services/kivoramobilesettingsservice/KivoraMobileSettingsService.h"
#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "util/LaunchParameters.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

namespace kivora::check {

namespace {

using services::Bean;
using services::BeanPtr;
using services::CollectionPtr;
using services::FieldType;

// Sends one settings request and prints the record that comes back. runSettings takes the service
// address and the login from a launch URI, puts the address into a store in a temporary folder and
// starts the request. An event loop then runs until the token reports a result or a fault, and the
// loop's exit code becomes the command's. A result is printed by one of two recursive walkers,
// writeText or toJson, which both take the field list from the record's metadata.
QString scalarText(FieldType type, const QVariant& value)
{
    // Tested before the type, because an invalid QVariant would otherwise turn into "false" or an
    // empty text and look like a real value.
    if (!value.isValid())
        return QStringLiteral("null");
    switch (type) {
    case FieldType::Flag:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldType::DateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    // Text and Int end up here. Record and Collection do not, since writeText handles them itself.
    default:
        return value.toString();
    }
}

// One field per line, nested records and collection elements indented below.
void writeText(QTextStream& out, const Bean& record, int indent)
{
    const QString pad(indent * 2, QLatin1Char(' '));
    for (const services::BeanField& field : record.metadata().fields()) {
        const QVariant value = record.value(field.name);
        if (field.type == FieldType::Record) {
            // A QVariant that holds no BeanPtr yields a default one, so a missing record and a
            // null one both print as null.
            const BeanPtr nested = value.value<BeanPtr>();
            out << pad << field.name << ": " << (nested ? nested->metadata().name() : QStringLiteral("null")) << '\n';
            if (nested)
                writeText(out, *nested, indent + 1);
        } else if (field.type == FieldType::Collection) {
            const CollectionPtr collection = value.value<CollectionPtr>();
            // A null collection is kept apart from an empty one, which prints a size of 0 and no
            // elements.
            if (!collection) {
                out << pad << field.name << ": null\n";
                continue;
            }
            out << pad << field.name << ": " << collection->size() << " x " << field.recordName << '\n';
            qsizetype i = 0;
            for (const BeanPtr& element : collection->records<Bean>()) {
                out << pad << "  [" << i++ << "] " << element->metadata().name() << '\n';
                // Two levels deeper, because the element's own line already stands one level in.
                // With indent 1 the collection's line starts after 2 spaces, "[0]" after 4 and the
                // element's fields after 6.
                writeText(out, *element, indent + 2);
            }
        } else {
            out << pad << field.name << ": " << scalarText(field.type, value) << '\n';
        }
    }
}

// Builds the object depth first, calling itself for nested records and collection elements. As in
// writeText, a record must not contain itself, or the recursion would not end.
QJsonObject toJson(const Bean& record)
{
    QJsonObject object;
    for (const services::BeanField& field : record.metadata().fields()) {
        const QVariant value = record.value(field.name);
        // Null stays in place for an invalid value, a null record and a null collection, so the
        // key of each field appears in the object even when it has no value.
        QJsonValue json = QJsonValue::Null;
        if (value.isValid()) {
            switch (field.type) {
            case FieldType::Text:
                json = value.toString();
                break;
            case FieldType::Int:
                json = value.toInt();
                break;
            case FieldType::Flag:
                json = value.toBool();
                break;
            case FieldType::DateTime:
                json = value.toDateTime().toString(Qt::ISODateWithMs);
                break;
            case FieldType::Record:
                if (const BeanPtr nested = value.value<BeanPtr>())
                    json = toJson(*nested);
                break;
            case FieldType::Collection:
                if (const CollectionPtr collection = value.value<CollectionPtr>()) {
                    // An empty collection becomes [], while a null one leaves the null set above.
                    QJsonArray array;
                    for (const BeanPtr& element : collection->records<Bean>())
                        array.append(toJson(*element));
                    json = array;
                }
                break;
            }
        }
        // QJsonObject keeps its keys sorted, so the JSON does not follow the metadata's field
        // order as the text output does.
        object.insert(field.name, json);
    }
    return object;
}

} // namespace

// kivora-check settings '<launch URI>' [--json]: one settings request made as
// the client makes it, with the address kept in a store of this command's own.
int runSettings(const QStringList& args, Output& output)
{
    runtime::CommandLine commandLine(
        QStringLiteral("kivora-check settings"), QStringLiteral("[options] LAUNCH_URI"),
        QStringLiteral("Makes one settings request as the client makes it, with the address kept in a store of "
                       "this command's own, and prints the reply's record."));
    commandLine.addOption(jsonOption());
    if (const auto status = parseCommand(commandLine, args, output, 1, QStringLiteral("needs one launch URI")))
        return *status;
    const bool json = commandLine.parser().isSet(QStringLiteral("json"));
    const QStringList rest = commandLine.positionalArguments();
    const auto parsed = util::LaunchParameters::parse(rest.at(0));
    if (!parsed) {
        output.err << "cannot parse launch URI: " << parsed.error() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    const auto login = parsed->visitorLogin();
    const auto password = parsed->visitorPassword();
    // Both are needed for the request. When both are absent the message names only visitorLogin,
    // as login is the one it tests.
    if (!login || !password) {
        output.err << "the launch URI carries no " << (login ? "visitorPassword" : "visitorLogin")
                   << "; the client would make no request\n";
        return runtime::ExitStatus::FAILED;
    }

    // The folder is deleted when this object is destroyed. It is declared before the runtime so
    // that it goes after the runtime whose store lies in it.
    QTemporaryDir storeDir;
    if (!storeDir.isValid()) {
        output.err << "cannot make a temporary folder for the store: " << storeDir.errorString() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    runtime::AppInfo info;
    info.name = QStringLiteral("kivora-check");
    info.storageDirectory = storeDir.path();
    runtime::QtRuntime runtime(info, storeDir.filePath(QStringLiteral("store.ini")));
    // The service is given the runtime but no address, so the address has to be in the store
    // before the request is made.
    runtime.store().setValue(services::SettingsServiceAddress::STORE_KEY, parsed->authServiceUrl());

    QNetworkAccessManager network;
    // Owns the service as its parent. Being declared after the runtime and the network manager, it
    // is destroyed before them, and the service never outlives what it was built on.
    QObject clients;
    auto* service = new services::KivoraMobileSettingsService(runtime, network, &clients);
    services::AsyncToken* token = service->getKivoraSettings(*login, *password);
    QEventLoop loop;
    // The handlers are connected after the request has begun, so they rely on the token reporting
    // from the event loop and not from within getKivoraSettings(). The loop is also their context
    // object, which ends the connections when it is destroyed.
    QObject::connect(token, &services::AsyncToken::result, &loop, [&](const QVariant& value) {
        const auto settings = services::AsyncToken::record<services::KivoraMobileSettings>(value);
        if (!settings) {
            output.err << "the reply carried no settings record\n";
            // exit() only tells the loop to stop and does not leave the handler. Without the
            // return, the null settings would be dereferenced below.
            loop.exit(1);
            return;
        }
        if (json) {
            output.out << QJsonDocument(toJson(*settings)).toJson(QJsonDocument::Compact) << '\n';
        } else {
            output.out << settings->metadata().name() << '\n';
            // Starts at level 1 because the record's name has just been printed at the margin.
            writeText(output.out, *settings, 1);
        }
        loop.exit(0);
    });
    QObject::connect(token, &services::AsyncToken::fault, &loop, [&](const QString& description) {
        output.err << "settings request failed: " << description << '\n';
        loop.exit(1);
    });
    // Gives back the code passed to loop.exit(): 0 once a record is printed, 1 after a fault or a
    // reply without a record.
    return loop.exec();
}

} // namespace kivora::check
