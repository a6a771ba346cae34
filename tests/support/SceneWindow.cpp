// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "support/SceneWindow.h"

#include "support/WaitFor.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQuickItem>

#include <cstdio>

#ifndef KIVORA_RENDERED_DIR
#error "KIVORA_RENDERED_DIR names the folder for rendered pictures"
#endif

namespace kivora::test {

namespace {

// Collects Qt warnings through a process-wide message handler and drives a QML scene through
// loading, showing, drawing and reading back. The log half works on the globals here, since a
// message handler is a plain function with no object behind it. In the scene half both loaders end
// in create, which settles on one window and starts counting its swapped frames. Showing, resizing
// and grabbing then each wait for that count to rise, so a successful load has to come first.
QMutex logMutex;
QStringList* collected = nullptr; // guarded by logMutex
QtMessageHandler previousHandler = nullptr;

// Runs on whichever thread logs the message, hence the lock around the list. Ignored categories
// are kept out of the list but still reach the previous handler, so they stay visible in the
// output.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        bool ignored = false;
        // Matches by prefix, so "qt.qpa.xcb" also drops a subcategory such as "qt.qpa.xcb.input".
        for (const QString& prefix : WarningLog::ignoredCategories)
            ignored = ignored || category.startsWith(prefix);
        QMutexLocker lock(&logMutex);
        // The list can already be gone when a message that entered this handler earlier gets the
        // lock after the log's destructor.
        if (collected && !ignored)
            collected->append(category.isEmpty() || category == QLatin1String("default")
                                  ? message
                                  : category + QLatin1String(": ") + message);
    }
    // The lock is released by now, so a previous handler that logs something itself does not
    // deadlock on the non-recursive mutex.
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

WarningLog::WarningLog()
{
    QMutexLocker lock(&logMutex);
    Q_ASSERT(!collected);
    // The list exists before the handler is installed, so no message that reaches collect through
    // this installation finds it missing.
    collected = new QStringList;
    previousHandler = qInstallMessageHandler(collect);
}

WarningLog::~WarningLog()
{
    // Restores the old handler before freeing the list, so new messages stop coming here first.
    qInstallMessageHandler(previousHandler);
    QMutexLocker lock(&logMutex);
    delete collected;
    collected = nullptr;
}

QStringList WarningLog::messages() const
{
    QMutexLocker lock(&logMutex);
    return *collected;
}

void WarningLog::clear()
{
    QMutexLocker lock(&logMutex);
    collected->clear();
}

SceneWindow::SceneWindow(QQmlEngine& engine) : _engine(engine) {}

SceneWindow::~SceneWindow()
{
    // The scene goes before the window made for it: setParentItem gives an item a visual parent,
    // not an owner, so _root still has to delete it. For a Window root, _window empties itself
    // when _root is reset.
    if (_window)
        _window->hide();
    _root.reset();
    _ownWindow.reset();
}

bool SceneWindow::loadQml(const QByteArray& qml, const QVariantMap& initialProperties, QString* error)
{
    QQmlComponent component(&_engine);
    // The address names no file to load; it is the base for relative references in the text and
    // the name shown in QML errors.
    component.setData(qml, QUrl(QStringLiteral("qrc:/kivora/tests/Scene.qml")));
    return create(component, initialProperties, error);
}

bool SceneWindow::load(const QUrl& url, const QVariantMap& initialProperties, QString* error)
{
    QQmlComponent component(&_engine, url);
    return create(component, initialProperties, error);
}

bool SceneWindow::create(QQmlComponent& component, const QVariantMap& initialProperties, QString* error)
{
    if (!waitFor([&] { return !component.isLoading(); }, FRAME_TIMEOUT_MS) || !component.isReady()) {
        *error = component.errorString();
        return false;
    }
    _root.reset(component.createWithInitialProperties(initialProperties));
    if (!_root) {
        *error = component.errorString();
        return false;
    }
    if (auto* window = qobject_cast<QQuickWindow*>(_root.get())) {
        _window = window;
    } else if (auto* item = qobject_cast<QQuickItem*>(_root.get())) {
        _ownWindow = std::make_unique<QQuickWindow>();
        _ownWindow->setColor(Qt::black);
        item->setParentItem(_ownWindow->contentItem());
        // A plain Item does not follow its window's size by itself, so these two connections keep
        // it filling the window after later resizes.
        QObject::connect(_ownWindow.get(), &QWindow::widthChanged, item, [item](int w) { item->setWidth(w); });
        QObject::connect(_ownWindow.get(), &QWindow::heightChanged, item, [item](int h) { item->setHeight(h); });
        _window = _ownWindow.get();
    } else {
        *error = QStringLiteral("the scene's root is neither a Window nor an Item");
        _root.reset();
        return false;
    }
    QObject::connect(_window, &QQuickWindow::frameSwapped, _window, [this] { ++_frames; });
    return true;
}

bool SceneWindow::waitForFrame()
{
    // Takes the count before asking for a frame: with _frames at 7, it returns once the count
    // reaches 8, so a frame swapped earlier cannot satisfy the wait.
    const int before = _frames;
    _window->update(); // a frame even when nothing changed
    return waitFor([&] { return _frames > before; }, FRAME_TIMEOUT_MS);
}

bool SceneWindow::show(QSize size)
{
    if (!_window)
        return false;
    _window->resize(size);
    // The size signals fire only on a change, so a window that already has this size would leave
    // the item at its own size.
    if (auto* item = qobject_cast<QQuickItem*>(_root.get()); item && _ownWindow)
        item->setSize(size);
    _window->show();
    return waitFor([&] { return _window->isExposed(); }, FRAME_TIMEOUT_MS) && waitForFrame();
}

bool SceneWindow::resize(QSize size)
{
    _window->resize(size);
    return waitFor([&] { return _window->width() == size.width() && _window->height() == size.height(); },
                   FRAME_TIMEOUT_MS) &&
           waitForFrame();
}

// Waits in order for the condition, then for a fresh frame, and returns a null image if either
// fails.
QImage SceneWindow::grab(const std::function<bool()>& ready)
{
    if (!_window || (ready && !waitFor(ready, FRAME_TIMEOUT_MS)))
        return {};
    // Let polish and layouts settle on a drawn frame before reading back.
    if (!waitForFrame())
        return {};
    QImage image = _window->grabWindow();
    // Makes one image unit one pixel: a 400x300 window on a screen of ratio 2 gives an 800x600
    // image that also reports 800x600 as its logical size.
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_RGB32);
}

// A failed write is only printed to stderr; the path comes back either way.
QString SceneWindow::save(const QImage& image, const QString& name)
{
    const QString dir = QStringLiteral(KIVORA_RENDERED_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(path, "PNG"))
        std::fprintf(stderr, "SceneWindow: could not save %s\n", qPrintable(path));
    return path;
}

QObject* SceneWindow::find(const QString& objectName) const
{
    if (!_root)
        return nullptr;
    // findChild looks at descendants only, so the root's own name is compared separately.
    if (_root->objectName() == objectName)
        return _root.get();
    if (auto* found = _root->findChild<QObject*>(objectName))
        return found;
    // Items placed in another item's visual tree (popups, a window's content)
    // are not always QObject children of the root.
    if (_window)
        return _window->contentItem()->findChild<QObject*>(objectName);
    return nullptr;
}

QRectF SceneWindow::windowRect(const QQuickItem* item)
{
    // For a rotated item this is the upright box around it: 20x10 turned by 90 degrees gives
    // 10x20.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace kivora::test
