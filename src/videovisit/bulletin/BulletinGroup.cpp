// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/bulletin/BulletinGroup.h"

namespace kivora::videovisit {

// Keeps the bulletins as the rows of a flat list model and creates each as its own child. Hiding
// is only a request to the bulletin; its signals then come back to removalStarted(), which may
// remove it at once, or to remove() when the delay has passed. The hidden list is a subset of the
// rows in hiding order, and remove() takes a bulletin out of both together.
BulletinGroup::BulletinGroup(runtime::Runtime& runtime, QObject* parent) : QAbstractListModel(parent), _runtime(runtime)
{}

BulletinGroup::~BulletinGroup() = default;

void BulletinGroup::addTimed(const QString& text, qint32 seconds)
{
    auto* bulletin = new TimedBulletin(_runtime, this);
    // Shown before append() connects the signals, so the row enters the model with its text and
    // shown state set and needs no dataChanged.
    bulletin->show(text, seconds);
    append(bulletin);
}

StaticBulletin* BulletinGroup::addStatic(const QString& text)
{
    auto* bulletin = new StaticBulletin(_runtime, this);
    bulletin->show(text);
    append(bulletin);
    return bulletin;
}

void BulletinGroup::showSystemBulletin(const QString& text)
{
    // The old bulletin may keep its row while it fades, so the stack can briefly hold both; the
    // pointer follows the new one.
    hideStatic(_systemBulletin);
    _systemBulletin = addStatic(text);
}

void BulletinGroup::hideSystemBulletin()
{
    hideStatic(_systemBulletin);
    _systemBulletin = nullptr;
}

void BulletinGroup::showQualityBulletin(const QString& text)
{
    // A repeated text would otherwise fade the bulletin out and add it again. After
    // hideQualityBulletin() the pointer is null, so the same text does make a new one.
    if (_qualityBulletin && _qualityBulletin->text() == text)
        return;
    hideStatic(_qualityBulletin);
    _qualityBulletin = addStatic(text);
}

void BulletinGroup::hideQualityBulletin()
{
    hideStatic(_qualityBulletin);
    _qualityBulletin = nullptr;
}

void BulletinGroup::hideStatic(StaticBulletin* bulletin)
{
    if (bulletin)
        bulletin->hide();
}

void BulletinGroup::append(Bulletin* bulletin)
{
    // The new row is the old count: with 3 bulletins it is row 3. The list changes between the
    // begin and end calls, as Qt's model rules demand.
    const int row = count();
    beginInsertRows({}, row, row);
    _bulletins.append(bulletin);
    endInsertRows();
    connect(bulletin, &Bulletin::textChanged, this, [this, bulletin] { rowChanged(bulletin, TextRole); });
    connect(bulletin, &Bulletin::shownChanged, this, [this, bulletin] { rowChanged(bulletin, ShownRole); });
    connect(bulletin, &Bulletin::removalStarted, this, &BulletinGroup::removalStarted);
    connect(bulletin, &Bulletin::removalDue, this, &BulletinGroup::remove);
    Q_EMIT countChanged();
}

void BulletinGroup::removalStarted(Bulletin* bulletin)
{
    if (!bulletin->drawn()) {
        remove(bulletin);
        return;
    }
    _hidden.append(bulletin);
    // The newest is already in the list, so a ninth hidden bulletin makes the size 9 and pushes
    // out the first. One removal per call is enough to keep the limit.
    if (_hidden.size() > MAX_HIDDEN_BULLETINS)
        remove(_hidden.first());
}

void BulletinGroup::bulletinsDrawn()
{
    for (Bulletin* bulletin : std::as_const(_bulletins))
        bulletin->markDrawn();
}

void BulletinGroup::remove(Bulletin* bulletin)
{
    // A bulletin already removed has no row and ends here, so its row and its deletion are handled
    // once.
    const int row = int(_bulletins.indexOf(bulletin));
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    _bulletins.removeAt(row);
    _hidden.removeOne(bulletin);
    endRemoveRows();
    // Its removal timer can still tick before the deletion happens; by then no slot of the group
    // is connected.
    bulletin->disconnect(this);
    // Removed from within the bulletin's own timer tick or its hide().
    bulletin->deleteLater();
    Q_EMIT countChanged();
}

void BulletinGroup::rowChanged(Bulletin* bulletin, int role)
{
    // Looked up at every change, because removing a bulletin higher up shifts the rows below it.
    const int row = int(_bulletins.indexOf(bulletin));
    if (row < 0)
        return;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {role});
}

int BulletinGroup::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant BulletinGroup::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    Bulletin* bulletin = _bulletins.at(index.row());
    switch (role) {
    case BulletinRole:
        return QVariant::fromValue<QObject*>(bulletin);
    case TextRole:
    case Qt::DisplayRole:
        return bulletin->text();
    case ShownRole:
        return bulletin->shown();
    default:
        return {};
    }
}

QHash<int, QByteArray> BulletinGroup::roleNames() const
{
    return {{BulletinRole, "bulletin"}, {TextRole, "text"}, {ShownRole, "shown"}};
}

} // namespace kivora::videovisit
