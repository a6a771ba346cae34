// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "ScreenFixture.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Runs the client's screen in a real window for one test: it makes the application and loads its
// QML, steers the visit, and measures the pictures grabbed from the window. open() comes first,
// because it fills shell, engine and scene, which the other helpers use unchecked; launch() or
// launchVisit() then brings the screen to life. The show, press and click helpers change what is
// on screen, shot() waits for a state and hands back its picture, and the expect helpers compare
// that picture with the QML items' geometry and properties. Warnings gathered on the way fail the
// test in the destructor.
Q_IMPORT_QML_PLUGIN(Kivora_ScreenPlugin)

namespace kivora::test {

namespace {

QString testName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('-') + QString::fromLatin1(info->name());
    // Parameterised tests carry slashes in both names, which would read as folders in a file name:
    // EachCorner/SelfView with a test Sits/Position1_405x720 becomes
    // EachCorner-SelfView-Sits-Position1_405x720.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name;
}

} // namespace

// GoogleTest makes a new fixture for each test, so the type is registered before open() can load
// any QML.
ScreenFixture::ScreenFixture() { media::VideoItem::registerQmlType(); }

ScreenFixture::~ScreenFixture()
{
    // The scene was built on the engine, so it goes first. Both go before the check, so that
    // warnings printed while the QML is torn down count too. The shell and the cameras are members
    // destroyed after this body, so they outlive the items that show them.
    scene.reset();
    engine.reset();
    EXPECT_TRUE(warnings.messages().isEmpty()) << "Qt and QML printed warnings:\n"
                                               << warnings.messages().join(QLatin1Char('\n')).toStdString();
}

bool ScreenFixture::open(const ShellFixture::Options& options, QSize size)
{
    // This destroys the application of an earlier open(), which the earlier scene was given as its
    // app property. A test that opens twice must therefore reset scene and then engine before
    // calling again.
    shell = std::make_unique<ShellFixture>(options);
    engine = std::make_unique<QQmlEngine>();
    // Lets the engine find QML modules among the compiled-in resources, by their path below qrc:/.
    engine->addImportPath(QStringLiteral("qrc:/"));
    scene = std::make_unique<SceneWindow>(*engine);
    QString error;
    if (!scene->load(QUrl(QStringLiteral("qrc:/Kivora/Screen/Main.qml")),
                     {{QStringLiteral("app"), QVariant::fromValue(shell->app.get())}}, &error)) {
        // The ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and false tells the caller to stop, as in ASSERT_TRUE(open(...)).
        ADD_FAILURE() << "Main.qml does not load: " << error.toStdString();
        return false;
    }
    if (!scene->show(size)) {
        ADD_FAILURE() << "the window was not drawn";
        return false;
    }
    return true;
}

void ScreenFixture::launch()
{
    shell->start();
    shell->complete();
}

void ScreenFixture::launchVisit(const VisitSpec& visit)
{
    launch();
    // The answer below goes to request 0, so exactly one may be waiting. A failed ASSERT leaves
    // this function only; the calling test carries on.
    ASSERT_EQ(shell->settings.requests.size(), 1u);
    shell->settings.answer(0, settingsRecord(visit));
    // The busy popup takes input until it has faded out.
    ASSERT_TRUE(waitFor([&] { return popupClosed(QStringLiteral("busyPopup")); }));
}

void ScreenFixture::showOtherParty(int width, int height)
{
    QQuickItem* area = view().videoArea();
    ASSERT_NE(area, nullptr) << "the screen hands its video area over";
    otherPartyCamera = std::make_unique<media::SyntheticCamera>(QStringLiteral("other party"), false,
                                                                media::PermissionBehaviour::Granted,
                                                                QList<media::CaptureFormat>{}, wallClock);
    ASSERT_TRUE(otherPartyCamera->setMode(width, height, 30));
    // The video area owns the item, so the pointer is good only as long as the scene. The camera
    // is held by the fixture and lives longer.
    otherPartyVideo = new media::VideoItem(area);
    otherPartyVideo->setSmooth(true);
    // Fitted as the media component fits the played stream.
    const double aspect = double(width) / height;
    int w = 0, h = 0;
    // The picture is limited by the width when its aspect is wider than the area's. 640 x 480 in
    // an area of 400 x 600 would need 800 pixels across, so it gets w = 400, h = 300 and sits 150
    // down. In an area of 800 x 300 it needs 400, so the height decides: 400 x 300, 200 in from
    // the left.
    if (aspect * area->height() > area->width()) {
        w = int(area->width());
        h = int(w * (1.0 / aspect));
    } else {
        h = int(area->height());
        w = int(h * aspect);
    }
    otherPartyVideo->setSize(QSizeF(w, h));
    otherPartyVideo->setPosition(QPointF((area->width() - w) / 2, (area->height() - h) / 2));
    otherPartyVideo->showCamera(otherPartyCamera.get());
    // Without a presented frame, a picture taken next could still show an empty area.
    ASSERT_TRUE(waitFor([&] { return otherPartyVideo->framesPresented() > 0; }));
}

void ScreenFixture::showSelfView(qint32 position, double relativeHeight)
{
    // Later calls reuse the camera, so a test can move or hide the self view without changing its
    // source.
    if (!ownCamera) {
        ownCamera =
            std::make_unique<media::SyntheticCamera>(QStringLiteral("front"), true, media::PermissionBehaviour::Granted,
                                                     QList<media::CaptureFormat>{}, wallClock);
        ASSERT_TRUE(ownCamera->setMode(640, 480, 30));
    }
    // Sent as the media component's own signal, so the client works out the geometry itself and
    // the tests can check it.
    Q_EMIT shell->media->pipChangedEvent(
        videovisit::PIPChangedEvent(videovisit::PIPChangedEvent::name, position, relativeHeight, ownCamera.get()));
}

QImage ScreenFixture::shot(const std::function<bool()>& ready, const QString& suffix)
{
    // An empty ready sets no condition of its own. When the awaited state does not come the image
    // is null: the failure is recorded, but the test goes on with that null image.
    const QImage image = scene->grab(ready);
    EXPECT_FALSE(image.isNull()) << "no picture: the awaited state did not come";
    // Two shots in one test need different suffixes, or they get the same file name.
    SceneWindow::save(image, suffix.isEmpty() ? testName() : testName() + QLatin1Char('-') + suffix);
    return image;
}

QQuickItem* ScreenFixture::item(const QString& objectName) const
{
    // Gives null for an object that is not an item. Popups are such objects, so the popup helpers
    // use scene->find() instead.
    return qobject_cast<QQuickItem*>(scene->find(objectName));
}

QRect ScreenFixture::rectOf(const QString& objectName) const
{
    const QQuickItem* found = item(objectName);
    EXPECT_NE(found, nullptr) << objectName.toStdString();
    // toAlignedRect() grows outwards to whole pixels: an item from x 10.2 to 15.7 covers the
    // columns 10 to 15. A missing item gives an empty rectangle besides the failure.
    return found ? SceneWindow::windowRect(found).toAlignedRect() : QRect();
}

QQuickItem* ScreenFixture::dialogCard() const
{
    QObject* popup = scene->find(QStringLiteral("dialogBox"));
    // A popup is no item and has no rectangle of its own in the window; its background item stands
    // for it.
    return popup ? popup->property("background").value<QQuickItem*>() : nullptr;
}

bool ScreenFixture::popupOpened(const QString& objectName) const
{
    const QObject* popup = scene->find(objectName);
    // opened turns true only when the enter transition has ended, while visible stays true until
    // the exit transition has. During a transition both popupOpened() and popupClosed() are
    // therefore false.
    return popup && popup->property("opened").toBool();
}

bool ScreenFixture::popupClosed(const QString& objectName) const
{
    const QObject* popup = scene->find(objectName);
    // A popup that is not found does not count as closed, so a wrong name makes a wait fail rather
    // than pass.
    return popup && !popup->property("visible").toBool();
}

QList<QQuickItem*> ScreenFixture::bulletinCards() const
{
    QList<QQuickItem*> cards;
    QObject* repeater = scene->find(QStringLiteral("bulletinCards"));
    if (!repeater)
        return cards;
    const int count = repeater->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* card = nullptr;
        // Called by name because the Repeater's class has no public header. A card that is not
        // made stays null but keeps its place, so that index i matches bulletin i.
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, i));
        cards << card;
    }
    return cards;
}

bool ScreenFixture::bulletinsSettled() const
{
    const QList<QQuickItem*> cards = bulletinCards();
    // The QML may lag behind the group. Unequal counts mean not settled yet, and also keep the
    // index below within both lists.
    if (cards.size() != view().bulletinGroup()->count())
        return false;
    for (int i = 0; i < cards.size(); ++i) {
        const bool shown = view().bulletinGroup()->bulletins().at(i)->shown();
        // Cards not shown must have faded out completely too. An opacity of 0.6 is still on its
        // way in either direction.
        if (cards.at(i)->opacity() != (shown ? 1.0 : 0.0))
            return false;
    }
    return true;
}

void ScreenFixture::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QQuickWindow* window = scene->window();
    window->requestActivate();
    // Activation is only a request to the window system and takes effect later; a key sent before
    // that could miss the shortcuts.
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == window; })) << "the window takes the keyboard";
    QTest::keyClick(window, key, modifiers);
    QCoreApplication::processEvents();
}

void ScreenFixture::click(QPointF at)
{
    QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QCoreApplication::processEvents();
}

void ScreenFixture::expectBlackAt(const QImage& image, QRect area, const char* what) const
{
    // Allows a few stray pixels: of 10000, at most 9 may differ from black by more than the
    // tolerance.
    EXPECT_GT(shareOfPixels(image, area, near(Qt::black, 2)), 0.999) << what << ": not black";
}

void ScreenFixture::expectLeaveButtonDrawn(const QImage& image) const
{
    const QRect button = rectOf(QStringLiteral("leaveButton"));
    ASSERT_FALSE(button.isEmpty());
    EXPECT_EQ(button.right(), rectOf(QStringLiteral("actionBar")).right() - 8) << "at the bar's end";
    // A red disc: red across the middle, with the leave icon's white on it,
    // and the bar's colour in the corners of its square.
    const QRect red = boundsOf(image, button.adjusted(-4, -4, 4, 4), reddish());
    EXPECT_NEAR(red.width(), button.width(), 3) << "red disc as wide as the button";
    EXPECT_NEAR(red.height(), button.height(), 3);
    EXPECT_NEAR(red.center().x(), button.center().x(), 2);
    EXPECT_NEAR(red.center().y(), button.center().y(), 2);
    // A disc leaves its square's corners free. With a button 48 wide the radius is 24, and the
    // inner corner of this 5 pixel square lies about 19 * 1.41 = 26.9 from the centre, outside the
    // disc.
    const QRect corner(button.topLeft(), QSize(5, 5));
    EXPECT_EQ(countPixels(image, corner, reddish()), 0) << "round, not square";
    EXPECT_GT(countPixels(image, button.adjusted(8, 8, -8, -8), near(Qt::white, 30)), 20) << "the leave icon";
}

void ScreenFixture::expectCameraButton(const QImage& image, bool present) const
{
    QQuickItem* button = item(QStringLiteral("cameraButton"));
    ASSERT_NE(button, nullptr);
    const QRect leave = rectOf(QStringLiteral("leaveButton"));
    // The place left of the leave button where the camera button stands when shown.
    const QRect place(leave.left() - 8 - 48, leave.top(), 48, leave.height());
    const int white = countPixels(image, place, near(Qt::white, 40));
    if (present) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(SceneWindow::windowRect(button).toAlignedRect(), place);
        EXPECT_GT(white, 40) << "the switch-camera icon is drawn";
    } else {
        EXPECT_FALSE(button->isVisible());
        EXPECT_EQ(white, 0) << "nothing drawn where the camera button would be";
        // It takes no space: the title reaches up to the leave button.
        const QQuickItem* title = item(QStringLiteral("screenTitle"));
        if (title && title->isVisible()) {
            // QRectF::right() is left plus width, without the one less of QRect, so it compares
            // directly with the gap's start. Adding 0.5 rounds: 340.6 becomes 341, which fits
            // leave.left() = 349.
            EXPECT_EQ(int(SceneWindow::windowRect(title).right() + 0.5), leave.left() - 8);
        }
    }
}

void ScreenFixture::expectDialogDrawn(const QImage& image, const QString& title, const QString& text) const
{
    QQuickItem* card = dialogCard();
    ASSERT_NE(card, nullptr);
    const QSize window = windowSize();
    // A window 405 wide gives 303.75; one 1280 wide would give 960 and is held at 400.
    const double expectedWidth = std::min(window.width() * 0.75, 400.0);
    const QRectF cardRect = SceneWindow::windowRect(card);
    EXPECT_DOUBLE_EQ(cardRect.width(), expectedWidth) << "min(75 % of the width, 400 px)";

    // The card in the picture: the unbroken runs of its colour through a point
    // inside it, left of the text (which starts after the padding).
    const QColor cardColour = card->property("color").value<QColor>();
    ASSERT_TRUE(cardColour.isValid());
    const QPoint inside(int(cardRect.left()) + 6, int(cardRect.center().y()));
    const QRect across = runThrough(image, inside, Qt::Horizontal, near(cardColour, 3));
    const QRect down = runThrough(image, inside, Qt::Vertical, near(cardColour, 3));
    ASSERT_FALSE(across.isEmpty()) << "the card is drawn in its colour";
    // Across, the run ends at the text of the middle line at the latest; from
    // the right edge, the same run through a point right of the text.
    const QRect acrossRight =
        runThrough(image, QPoint(int(cardRect.right()) - 6, inside.y()), Qt::Horizontal, near(cardColour, 3));
    const int left = across.left(), right = acrossRight.right();
    EXPECT_NEAR(right - left + 1, expectedWidth, 1.0) << "the drawn card's width";
    // right is the last column of the card, hence the 1 taken off: in a window 405 wide, a card
    // from 51 to 353 leaves 51 columns on both sides.
    EXPECT_NEAR(left, window.width() - 1 - right, 1) << "centred across";
    EXPECT_NEAR(down.top(), window.height() - 1 - down.bottom(), 1) << "centred down";
    EXPECT_NEAR(down.height(), cardRect.height(), 1.0);
    // The screen beneath is dimmed: the bar's corner is darker than the bar.
    EXPECT_LT(qGray(image.pixel(2, 2)), 20) << "dimmed behind the popup";

    QObject* popup = scene->find(QStringLiteral("dialogBox"));
    // Not null here, since dialogCard() has already found the same popup.
    EXPECT_TRUE(popup->property("visible").toBool());
    EXPECT_EQ(dialog().title(), title);
    EXPECT_EQ(dialog().content(), text);
    // The labels of the popup draw the dialog box's texts.
    bool titleShown = false, textShown = false;
    // One label has to match in name, text and visibility together; a hidden label with the right
    // text does not count.
    for (QQuickItem* label : popup->findChildren<QQuickItem*>()) {
        titleShown = titleShown || (label->objectName() == QLatin1String("title") &&
                                    label->property("text").toString() == title && label->isVisible());
        textShown = textShown || (label->objectName() == QLatin1String("content") &&
                                  label->property("text").toString() == text && label->isVisible());
    }
    EXPECT_TRUE(titleShown) << title.toStdString();
    EXPECT_TRUE(textShown) << text.toStdString();
}

namespace {

// A label's ink as a mask (255 where drawn), cut to its tight box.
QImage inkMask(const QImage& image, QRect area, const PixelTest& ink)
{
    // Cutting to the box drops the text's position, so masks are compared by shape alone. An empty
    // box gives a null mask, which the callers test for.
    const QRect box = boundsOf(image, area, ink);
    QImage mask(box.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            if (ink(image.pixel(box.left() + x, box.top() + y)))
                mask.setPixel(x, y, qRgb(255, 255, 255));
    return mask;
}

// How text looks in font: its ink, drawn here with the same font.
QImage referenceInk(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    // Leaves 10 pixels on each side, so glyphs that reach beyond their advance are not cut off.
    QImage canvas(metrics.horizontalAdvance(text) + 20, metrics.height() + 20, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The painter must be finished before the canvas is read, hence the block around it.
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // drawText() takes the baseline, not the top, so the ascent is added.
        painter.drawText(10, 10 + metrics.ascent(), text);
    }
    return inkMask(canvas, canvas.rect(), [](QRgb p) { return qGray(p) > 110; });
}

// The share of ink the two masks have in common (intersection over union),
// the second scaled to the first's size.
double overlap(const QImage& drawn, const QImage& reference)
{
    if (drawn.isNull() || reference.isNull())
        return 0;
    const QImage scaled = reference.scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int both = 0, either = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            // Smooth scaling leaves greys at the edges; the middle value decides which of them are
            // ink.
            const bool a = qGray(drawn.pixel(x, y)) > 127, b = qGray(scaled.pixel(x, y)) > 127;
            both += a && b;
            either += a || b;
        }
    // With 60 pixels inked in both and 100 in at least one, the result is 0.6. Two masks without
    // ink count as no match instead of dividing by zero.
    return either == 0 ? 0 : double(both) / either;
}

} // namespace

void ScreenFixture::expectLabelReads(const QImage& image, QQuickItem* button, const QString& label) const
{
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("text").toString(), label);
    // The ink of the label inside the button, against the card behind it.
    const QRect box = SceneWindow::windowRect(button).toAlignedRect();
    const QRgb c = dialogCard()->property("color").value<QColor>().rgb();
    const PixelTest ink = [c](QRgb p) {
        // Measures the distance from the card's colour, so it works for light and dark labels. On
        // a white card, a grey of 200 differs by 165 and is ink; a grey of 210 differs by 135 and
        // is not.
        return std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) + std::abs(qBlue(p) - qBlue(c)) > 150;
    };
    const QImage drawn = inkMask(image, box.adjusted(2, 2, -2, -2), ink);
    ASSERT_FALSE(drawn.isNull()) << "the label is drawn";
    // Compared with the same font's ink for the text as given and upper-cased.
    QFont font = button->property("font").value<QFont>();
    // A font set to capitals would draw both references in upper case and make the comparison
    // below meaningless.
    font.setCapitalization(QFont::MixedCase);
    const double asGiven = overlap(drawn, referenceInk(font, label));
    const double upperCased = overlap(drawn, referenceInk(font, label.toUpper()));
    EXPECT_GT(asGiven, 0.45) << "the drawn label looks like \"" << label.toStdString() << "\"";
    if (label != label.toUpper()) {
        // Being similar is not enough, since the two references share some shapes: 0.70 against
        // 0.50 passes, 0.60 against 0.50 does not. A label without lower-case letters is left out
        // because both references would be the same.
        EXPECT_GT(asGiven, upperCased + 0.15)
            << "reads as given, not upper-cased: " << asGiven << " against " << upperCased;
    }
}

} // namespace kivora::test
