// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "views/AppFixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Kivora_ScreenPlugin)

using kivora::test::ShellFixture;

namespace {

// A QML object that binds to what the screen draws, as the screen's QML does.
const QByteArray BINDINGS = R"(
import QtQml
import Kivora.Screen
QtObject {
    required property KivoraVideo app
    property string title: app.view.title
    property bool clockShown: app.view.countdownClockVisible
    property string clock: app.view.countdownClock
    property bool cameraButton: app.view.cameraButtonVisible
    property bool busy: app.busy
    property bool enabled: app.enabled
    property bool dialogOpen: app.dialogBox.open
    property string dialogTitle: app.dialogBox.title
    property string confirm: app.dialogBox.confirmLabel
    property int bulletins: app.view.bulletinGroup.count
    property string picture: app.view.qualityIcon.picture
    property bool pipShown: app.view.pipDisplay.shown
    function pressConfirm() { app.dialogBox.confirmHandler() }
}
)";

} // namespace

TEST(ScreenModule, TheScreensBindingsFollowTheStateAndItsButtonsReachTheHandlers)
{
    // Declared before the engine and the object, so it is destroyed after them and the bindings
    // never outlive the shell they read.
    ShellFixture f;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(BINDINGS, QUrl::fromLocalFile(QStringLiteral("/nonexistent/Bindings.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // A required property has to be supplied at creation; without app here the object would come
    // back null.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(f.app.get())}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    const auto read = [&](const char* name) { return object->property(name); };
    EXPECT_EQ(read("title").toString(), QStringLiteral("Connecting..."));
    EXPECT_FALSE(read("clockShown").toBool());
    EXPECT_EQ(read("picture").toString(), QStringLiteral("warning_64"));

    f.start();
    f.complete();
    EXPECT_TRUE(read("busy").toBool());
    // The visit starts 60 s from now, so 1000 ms later the countdown reads 59 s. The title's half
    // hour does not come from these offsets, which span nine minutes.
    f.settings.answer(0, kivora::test::settingsRecord(60, 600));
    f.rt.advance(1000);
    EXPECT_FALSE(read("busy").toBool());
    EXPECT_EQ(read("title").toString(), QStringLiteral("10:00 AM - 10:30 AM"));
    EXPECT_TRUE(read("clockShown").toBool());
    EXPECT_EQ(read("clock").toString(), QStringLiteral(" 00:00:59"));
    EXPECT_EQ(read("bulletins").toInt(), 1);

    Q_EMIT f.media->internalErrorEvent(kivora::videovisit::InternalErrorEvent());
    EXPECT_TRUE(read("dialogOpen").toBool());
    EXPECT_FALSE(read("enabled").toBool());
    EXPECT_EQ(read("dialogTitle").toString(), QStringLiteral("Error"));
    EXPECT_EQ(read("confirm").toString(), QStringLiteral("Okay"));
    // A QML function has no C++ declaration, so it is called by name; on the same thread it has
    // run by the time the call returns.
    QMetaObject::invokeMethod(object.get(), "pressConfirm");
    EXPECT_FALSE(read("dialogOpen").toBool());
    EXPECT_TRUE(read("enabled").toBool());
    EXPECT_EQ(f.ended, 1);
}
