// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kivora::components {

// The client's one modal message popup: a title, a text and one or two
// buttons. Pressing a button closes the popup and then runs the action the
// caller gave for it. While the popup is open the application beneath is
// disabled (through the function given at construction).
//
// The texts set are applied to what the popup shows at the next update (a
// posted event), or at once when a message is displayed; the properties are
// what the popup shows.
class DialogBox : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one dialog box")
    Q_PROPERTY(QString title READ title NOTIFY shownChanged)
    Q_PROPERTY(QString content READ content NOTIFY shownChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY shownChanged)
    Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY shownChanged)
    Q_PROPERTY(bool cancelVisible READ cancelVisible NOTIFY shownChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QObject* owner READ owner NOTIFY openChanged)
public:
    static inline const QString DEFAULT_TITLE = QStringLiteral("Information");
    static inline const QString DEFAULT_CONTENT = QStringLiteral("Detailed information");
    static inline const QString DEFAULT_CONFIRM_LABEL = QStringLiteral("Okay");
    static inline const QString DEFAULT_CANCEL_LABEL = QStringLiteral("Cancel");

    using Action = std::function<void()>;
    using EnableApplication = std::function<void(bool enabled)>;

    explicit DialogBox(EnableApplication enableApplication, QObject* parent = nullptr);

    // Each replaces any message shown (its actions do not run) and opens the
    // popup over owner. The text comes before the title.
    void displayPopup(QObject* owner, const QString& text, const QString& title, Action confirm = {});
    void displayDialog(QObject* owner, const QString& text, const QString& title, Action confirm, Action cancel);
    // An absent label leaves "Okay" or "Cancel".
    void displayCustomDialog(QObject* owner, const QString& text, const QString& title,
                             const std::optional<QString>& confirmLabel, Action confirm,
                             const std::optional<QString>& cancelLabel, Action cancel);
    // Closes without running an action.
    Q_INVOKABLE void close();
    bool isOpen() const { return _open; }

    // Each changes one text, shown at the next update; an equal value changes nothing.
    void setTitle(const QString& title);
    void setContent(const QString& content);
    void setConfirmLabel(const QString& label);
    void setCancelLabel(const QString& label);

    // What pressing the confirm or the cancel button does: close, then run
    // that button's action.
    Q_INVOKABLE void confirmHandler();
    Q_INVOKABLE void cancelHandler();

    // What the popup shows.
    QString title() const { return _shown.title; }
    QString content() const { return _shown.content; }
    QString confirmLabel() const { return _shown.confirmLabel; }
    QString cancelLabel() const { return _shown.cancelLabel; }
    bool cancelVisible() const { return _shown.cancelVisible; }
    QObject* owner() const { return _owner; }
    // Whether changes wait for the next update.
    bool changed() const { return _changed; }

Q_SIGNALS:
    void shownChanged();
    void openChanged();
    // A message was displayed and waits for one of its buttons.
    void displayed(const QString& title, const QString& text);

private:
    struct Shown {
        QString title = DEFAULT_TITLE;
        QString content = DEFAULT_CONTENT;
        QString confirmLabel = DEFAULT_CONFIRM_LABEL;
        QString cancelLabel = DEFAULT_CANCEL_LABEL;
        bool cancelVisible = false;

        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void display(QObject* owner, const QString& text, const QString& title, const std::optional<QString>& confirmLabel,
                 Action confirm, bool cancelVisible, const std::optional<QString>& cancelLabel, Action cancel);
    void setText(std::optional<QString>& field, const QString& value);
    void setCancelVisible(bool visible);
    void requestUpdate();
    void applyChanges();
    void press(Action DialogBox::*pressed);

    EnableApplication _enableApplication;
    std::optional<QString> _title;
    std::optional<QString> _content;
    std::optional<QString> _confirmLabel;
    std::optional<QString> _cancelLabel;
    bool _cancelVisible = false;
    Action _confirmAction;
    Action _cancelAction;
    bool _changed = false;
    bool _updatePosted = false;
    bool _open = false;
    bool _displayedBefore = false;
    quint64 _displays = 0;
    QPointer<QObject> _owner;
    Shown _shown;
};

} // namespace kivora::components
