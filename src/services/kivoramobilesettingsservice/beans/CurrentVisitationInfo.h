// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/VisitationInfo.h"

namespace kivora::services {

// The visit that is due now or next, with what the media connection needs.
class CurrentVisitationInfo : public VisitationInfo {
    Q_OBJECT
public:
    CurrentVisitationInfo();

    // Name, fields in declared order and their types.
    static const BeanMetadata& describe();

    bool checkedIn() const { return flagAt(CHECKED_IN); }
    void setCheckedIn(bool value) { setFlagAt(CHECKED_IN, value); }
    qint32 endOffset() const { return intAt(END_OFFSET); }
    void setEndOffset(qint32 value) { setIntAt(END_OFFSET, value); }
    // A collection of Message records.
    CollectionPtr messages() const { return collectionAt(MESSAGES); }
    // Stored unchanged; null clears the field.
    void setMessages(const CollectionPtr& value) { setCollectionAt(MESSAGES, value); }
    // A plain array, wrapped into a new collection.
    void setMessages(const QVariantList& array) { setCollectionAt(MESSAGES, std::make_shared<BeanCollection>(array)); }
    std::optional<QString> playName() const { return textAt(PLAY_NAME); }
    void setPlayName(const std::optional<QString>& value) { setTextAt(PLAY_NAME, value); }
    std::optional<QString> publishName() const { return textAt(PUBLISH_NAME); }
    void setPublishName(const std::optional<QString>& value) { setTextAt(PUBLISH_NAME, value); }
    std::optional<QString> serverMrl() const { return textAt(SERVER_MRL); }
    void setServerMrl(const std::optional<QString>& value) { setTextAt(SERVER_MRL, value); }
    qint32 startOffset() const { return intAt(START_OFFSET); }
    void setStartOffset(qint32 value) { setIntAt(START_OFFSET, value); }
    bool stopped() const { return flagAt(STOPPED); }
    void setStopped(bool value) { setFlagAt(STOPPED, value); }
    bool suspended() const { return flagAt(SUSPENDED); }
    void setSuspended(bool value) { setFlagAt(SUSPENDED, value); }

private:
    static constexpr qsizetype CHECKED_IN = 7;
    static constexpr qsizetype END_OFFSET = 8;
    static constexpr qsizetype MESSAGES = 9;
    static constexpr qsizetype PLAY_NAME = 10;
    static constexpr qsizetype PUBLISH_NAME = 11;
    static constexpr qsizetype SERVER_MRL = 12;
    static constexpr qsizetype START_OFFSET = 13;
    static constexpr qsizetype STOPPED = 14;
    static constexpr qsizetype SUSPENDED = 15;
};

} // namespace kivora::services
