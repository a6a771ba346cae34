// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/AsyncToken.h"
#include "services/kivoramobilesettingsservice/beans/BeanCatalog.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <functional>

class QNetworkAccessManager;

namespace kivora::runtime {
class Runtime;
}
namespace kivora::soap {
class SoapClient;
}

namespace kivora::services {

// The client of the operator's settings service for one request. It reads the
// stored "webServiceUrl" when it is made and starts loading the service's
// WSDL at once; a call made before the WSDL has loaded waits for it. Once
// every call made on it has delivered its result or fault, the client deletes
// itself (deleteLater). Its parent owns it until then; a receiver of a result
// or fault may also delete it, which drops the calls still outstanding.
class KivoraMobileSettingsService : public QObject {
    Q_OBJECT
public:
    static inline const QString GET_CONTACT_US_BEAN = QStringLiteral("getContactUsBean");
    static inline const QString GET_KIVORA_SETTINGS = QStringLiteral("getKivoraSettings");
    static inline const QString GET_PASSWORD_RESET_EMAIL = QStringLiteral("getPasswordResetEmail");
    static inline const QString GET_KIVORA_VERSION = QStringLiteral("getKivoraVersion");

    KivoraMobileSettingsService(runtime::Runtime& runtime, QNetworkAccessManager& network, QObject* parent);
    ~KivoraMobileSettingsService() override;

    const QUrl& wsdlUrl() const { return _wsdlUrl; }

    // Each returns at once; the handle is a child of this client.
    AsyncToken* getContactUsBean(const QString& text);
    AsyncToken* getKivoraSettings(const QString& visitorLogin, const QString& visitorPassword);
    AsyncToken* getPasswordResetEmail(const QString& text);
    AsyncToken* getKivoraVersion();

private:
    // secret, when not empty, is masked in fault descriptions.
    AsyncToken* send(const QString& operation, const QVariantList& arguments, const QString& secret = {});
    // Emits one call's answer, then releases the client once every call has
    // answered, unless a receiver deleted it meanwhile.
    void deliver(const std::function<void()>& emitToCaller);

    BeanCatalog _catalog;
    QUrl _wsdlUrl;
    soap::SoapClient* _client; // a child of this client
    int _outstanding = 0;
};

} // namespace kivora::services
