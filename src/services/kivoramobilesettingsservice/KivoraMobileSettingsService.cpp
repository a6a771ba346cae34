// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/KivoraMobileSettingsService.h"

#include "platform/runtime/Runtime.h"
#include "platform/soap/SoapClient.h"
#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "services/kivoramobilesettingsservice/beans/ContactUsBean.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "services/kivoramobilesettingsservice/beans/VersionBean.h"
#include "util/LaunchParameters.h"

#include <QPointer>

namespace kivora::services {

KivoraMobileSettingsService::KivoraMobileSettingsService(runtime::Runtime& runtime, QNetworkAccessManager& network,
                                                         QObject* parent)
    : QObject(parent), _client(new soap::SoapClient(runtime, network, this))
{
    // The record names come from the same describe() that BeanCatalog searches by, so a declared
    // name and the catalog's cannot drift apart.
    _client->declareOperation(GET_CONTACT_US_BEAN, ContactUsBean::describe().name());
    _client->declareOperation(GET_KIVORA_SETTINGS, KivoraMobileSettings::describe().name());
    _client->declareOperation(GET_PASSWORD_RESET_EMAIL);
    _client->declareOperation(GET_KIVORA_VERSION, VersionBean::describe().name());
    _client->setRecordCatalog(&_catalog);
    const QString base = runtime.store().value(SettingsServiceAddress::STORE_KEY).value_or(QString());
    _wsdlUrl = QUrl(SettingsServiceAddress::wsdlAddress(base));
    _client->setServiceName(SettingsServiceAddress::SERVICE_NAME);
    _client->setPortName(SettingsServiceAddress::PORT_NAME);
    _client->setWsdlUrl(_wsdlUrl);
    _client->loadWsdl();
}

KivoraMobileSettingsService::~KivoraMobileSettingsService() = default;

AsyncToken* KivoraMobileSettingsService::getContactUsBean(const QString& text)
{
    return send(GET_CONTACT_US_BEAN, {text});
}

AsyncToken* KivoraMobileSettingsService::getKivoraSettings(const QString& visitorLogin, const QString& visitorPassword)
{
    // The password goes in twice: once as an argument to be sent, once as the text to mask should
    // a fault repeat it.
    return send(GET_KIVORA_SETTINGS, {visitorLogin, visitorPassword}, visitorPassword);
}

AsyncToken* KivoraMobileSettingsService::getPasswordResetEmail(const QString& text)
{
    return send(GET_PASSWORD_RESET_EMAIL, {text});
}

AsyncToken* KivoraMobileSettingsService::getKivoraVersion() { return send(GET_KIVORA_VERSION, {}); }

AsyncToken* KivoraMobileSettingsService::send(const QString& operation, const QVariantList& arguments,
                                              const QString& secret)
{
    auto* token = new AsyncToken(operation, this);
    ++_outstanding;
    soap::PendingCall* call = _client->call(operation, arguments);
    connect(call, &soap::PendingCall::result, token, [this, token, secret](const soap::DecodedReply& reply) {
        // A receiver of a note may delete the handle or this client.
        const QPointer<AsyncToken> alive(token);
        const QPointer<KivoraMobileSettingsService> self(this);
        for (const QString& note : reply.notes) {
            // The service's text, kept short by the decoder, may echo what it was sent.
            Q_EMIT token->note(secret.isEmpty() ? note
                                                : QString(note).replace(secret, util::LaunchParameters::PASSWORD_MASK));
            if (!self)
                return;
            if (!alive)
                break;
        }
        QVariant value;
        if (reply.record) {
            if (BeanPtr record = BeanCatalog::build(*reply.record))
                value = QVariant::fromValue(record);
        } else if (reply.value) {
            value = *reply.value;
        }
        deliver([&] {
            if (alive)
                Q_EMIT token->result(value);
        });
    });
    connect(call, &soap::PendingCall::fault, token, [this, token, secret](const soap::Fault& fault) {
        // The WSDL address comes from the store, which an earlier version may
        // have left with a piece of the password in it.
        QString description = util::maskPassword(fault.description);
        // A service that echoes what it was sent must not bring the password into a log.
        if (!secret.isEmpty())
            description.replace(secret, util::LaunchParameters::PASSWORD_MASK);
        deliver([&] { Q_EMIT token->fault(description); });
    });
    return token;
}

void KivoraMobileSettingsService::deliver(const std::function<void()>& emitToCaller)
{
    // The caller's slot may delete this client; then nothing of it is touched.
    const QPointer<KivoraMobileSettingsService> alive(this);
    emitToCaller();
    // A slot may have started a further call: the count then went from 1 to 2 in send() and comes
    // back to 1 here, so the client lives on for it. Without a new call it goes from 1 to 0.
    if (alive && --_outstanding == 0)
        deleteLater();
}

} // namespace kivora::services
