// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "components/DialogBox.h"

#include <QMetaObject>

namespace kivora::components {

// Each text exists twice: the optional fields hold what was asked for, _shown holds what the popup
// displays. The setters write the former and post an update, and applyChanges() copies them over.
// An empty enableApplication is allowed, as it is tested before each call.
DialogBox::DialogBox(EnableApplication enableApplication, QObject* parent)
    : QObject(parent), _enableApplication(std::move(enableApplication))
{}

void DialogBox::displayPopup(QObject* owner, const QString& text, const QString& title, Action confirm)
{
    display(owner, text, title, std::nullopt, std::move(confirm), false, std::nullopt, {});
}

void DialogBox::displayDialog(QObject* owner, const QString& text, const QString& title, Action confirm, Action cancel)
{
    display(owner, text, title, std::nullopt, std::move(confirm), true, std::nullopt, std::move(cancel));
}

void DialogBox::displayCustomDialog(QObject* owner, const QString& text, const QString& title,
                                    const std::optional<QString>& confirmLabel, Action confirm,
                                    const std::optional<QString>& cancelLabel, Action cancel)
{
    display(owner, text, title, confirmLabel, std::move(confirm), true, cancelLabel, std::move(cancel));
}

void DialogBox::display(QObject* owner, const QString& text, const QString& title,
                        const std::optional<QString>& confirmLabel, Action confirm, bool cancelVisible,
                        const std::optional<QString>& cancelLabel, Action cancel)
{
    // Closing the earlier message resets the texts and, if it was open, enables the application,
    // which is disabled again below. Replacing an open message therefore signals openChanged
    // twice, closed and then open.
    if (_displayedBefore)
        close();
    _displayedBefore = true;
    ++_displays;
    setTitle(title);
    setContent(text);
    setConfirmLabel(DEFAULT_CONFIRM_LABEL);
    if (confirmLabel)
        setConfirmLabel(*confirmLabel);
    _confirmAction = std::move(confirm);
    setCancelVisible(cancelVisible);
    setCancelLabel(DEFAULT_CANCEL_LABEL);
    if (cancelLabel)
        setCancelLabel(*cancelLabel);
    _cancelAction = std::move(cancel);

    // Set before openChanged is emitted, as that signal also announces the owner property.
    _owner = owner;
    const bool wasOpen = _open;
    _open = true;
    if (_enableApplication)
        _enableApplication(false);
    // Applied at once, so the popup opens with its texts in place. An update still posted then
    // finds _changed false and does nothing.
    applyChanges();
    if (!wasOpen)
        Q_EMIT openChanged();
    Q_EMIT displayed(title, text);
}

void DialogBox::close()
{
    const bool wasOpen = _open;
    _open = false;
    // Only a popup that was open enables the application, so a further close() does not call the
    // function again.
    if (wasOpen && _enableApplication)
        _enableApplication(true);
    setTitle(DEFAULT_TITLE);
    setContent(DEFAULT_CONTENT);
    setConfirmLabel(DEFAULT_CONFIRM_LABEL);
    setCancelLabel(DEFAULT_CANCEL_LABEL);
    setCancelVisible(true);
    if (wasOpen)
        Q_EMIT openChanged();
}

void DialogBox::setTitle(const QString& title) { setText(_title, title); }
void DialogBox::setContent(const QString& content) { setText(_content, content); }
void DialogBox::setConfirmLabel(const QString& label) { setText(_confirmLabel, label); }
void DialogBox::setCancelLabel(const QString& label) { setText(_cancelLabel, label); }

void DialogBox::setText(std::optional<QString>& field, const QString& value)
{
    if (field == value)
        return;
    field = value;
    requestUpdate();
}

void DialogBox::setCancelVisible(bool visible)
{
    if (_cancelVisible == visible)
        return;
    _cancelVisible = visible;
    requestUpdate();
}

void DialogBox::requestUpdate()
{
    _changed = true;
    if (_updatePosted)
        return;
    // One posted call serves all changes made before it runs: three setters in a row lead to one
    // applyChanges(). With this as the context object, Qt drops the call if the dialog is
    // destroyed first.
    _updatePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _updatePosted = false;
            if (_changed)
                applyChanges();
        },
        Qt::QueuedConnection);
}

void DialogBox::applyChanges()
{
    // Compared at the end, so a title changed and changed back before the update emits no
    // shownChanged.
    const Shown before = _shown;
    // An empty or absent text leaves what the control shows.
    const auto apply = [](QString& shown, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            shown = *value;
    };
    apply(_shown.title, _title);
    apply(_shown.content, _content);
    apply(_shown.confirmLabel, _confirmLabel);
    apply(_shown.cancelLabel, _cancelLabel);
    _shown.cancelVisible = _cancelVisible;
    _changed = false;
    if (_shown != before)
        Q_EMIT shownChanged();
}

void DialogBox::confirmHandler() { press(&DialogBox::_confirmAction); }

void DialogBox::cancelHandler() { press(&DialogBox::_cancelAction); }

// The action is copied because it may display a new message, which overwrites the member while it
// runs. The box closes first, so that message stays open. If _displays goes from 3 to 4 meanwhile,
// the new actions are kept; if it is still 3, both are cleared.
void DialogBox::press(Action DialogBox::*pressed)
{
    const Action action = this->*pressed;
    const quint64 display = _displays;
    close();
    if (action)
        action();
    // A message the action displayed keeps the actions it brought.
    if (_displays == display) {
        _confirmAction = {};
        _cancelAction = {};
    }
}

} // namespace kivora::components
