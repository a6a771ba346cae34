// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/bulletin/Bulletin.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kivora::videovisit {

// The stack of bulletins, top to bottom in the order they were added: at
// most one system bulletin, at most one quality bulletin, and any number of
// timed ones. A hidden bulletin keeps its row until it asks to be removed,
// with two exceptions that bound what a flood of messages leaves waiting: a
// bulletin hidden before any frame of the screen held it goes at once, and
// of the hidden bulletins waiting for their removal at most
// MAX_HIDDEN_BULLETINS stay, the one hidden first going at once.
// As a model, each row has the roles "bulletin" (the Bulletin), "text" and "shown".
class BulletinGroup : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The visit screen owns its bulletin group")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { BulletinRole = Qt::UserRole + 1, TextRole, ShownRole };
    static constexpr int MAX_HIDDEN_BULLETINS = 8;

    explicit BulletinGroup(runtime::Runtime& runtime, QObject* parent = nullptr);
    ~BulletinGroup() override;

    void addTimed(const QString& text, qint32 seconds);
    // Always a new bulletin at the bottom, also for the same text.
    void showSystemBulletin(const QString& text);
    void hideSystemBulletin();
    // The same text as the quality bulletin shown changes nothing.
    void showQualityBulletin(const QString& text);
    void hideQualityBulletin();
    void hideStatic(StaticBulletin* bulletin);
    // The screen is about to draw a frame of the stack as it stands: each of
    // its bulletins counts as drawn.
    Q_INVOKABLE void bulletinsDrawn();

    StaticBulletin* systemBulletin() const { return _systemBulletin; }
    StaticBulletin* qualityBulletin() const { return _qualityBulletin; }
    // Top to bottom.
    const QList<Bulletin*>& bulletins() const { return _bulletins; }
    int count() const { return int(_bulletins.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    StaticBulletin* addStatic(const QString& text);
    void append(Bulletin* bulletin);
    void remove(Bulletin* bulletin);
    void removalStarted(Bulletin* bulletin);
    void rowChanged(Bulletin* bulletin, int role);

    runtime::Runtime& _runtime;
    QList<Bulletin*> _bulletins; // children of the group
    QList<Bulletin*> _hidden; // of _bulletins, waiting for their removal, first hidden first
    QPointer<StaticBulletin> _systemBulletin;
    QPointer<StaticBulletin> _qualityBulletin;
};

} // namespace kivora::videovisit
