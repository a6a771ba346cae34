// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/Bean.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"

namespace kivora::services {

// The answer to the visitor's settings request.
class KivoraMobileSettings : public Bean {
    Q_OBJECT
public:
    KivoraMobileSettings();

    // Name, fields in declared order and their types.
    static const BeanMetadata& describe();

    std::shared_ptr<AudioVideoSettings> audioVideoSettings() const
    {
        return std::static_pointer_cast<AudioVideoSettings>(recordAt(AUDIO_VIDEO_SETTINGS));
    }
    void setAudioVideoSettings(const std::shared_ptr<AudioVideoSettings>& value)
    {
        setRecordAt(AUDIO_VIDEO_SETTINGS, value);
    }
    std::shared_ptr<CurrentVisitationInfo> currentVisit() const
    {
        return std::static_pointer_cast<CurrentVisitationInfo>(recordAt(CURRENT_VISIT));
    }
    void setCurrentVisit(const std::shared_ptr<CurrentVisitationInfo>& value) { setRecordAt(CURRENT_VISIT, value); }
    // A collection of VisitationInfo records.
    CollectionPtr futureVisits() const { return collectionAt(FUTURE_VISITS); }
    // Stored unchanged; null clears the field.
    void setFutureVisits(const CollectionPtr& value) { setCollectionAt(FUTURE_VISITS, value); }
    // A plain array, wrapped into a new collection.
    void setFutureVisits(const QVariantList& array)
    {
        setCollectionAt(FUTURE_VISITS, std::make_shared<BeanCollection>(array));
    }
    std::optional<QString> returnStatus() const { return textAt(RETURN_STATUS); }
    void setReturnStatus(const std::optional<QString>& value) { setTextAt(RETURN_STATUS, value); }

private:
    static constexpr qsizetype AUDIO_VIDEO_SETTINGS = 0;
    static constexpr qsizetype CURRENT_VISIT = 1;
    static constexpr qsizetype FUTURE_VISITS = 2;
    static constexpr qsizetype RETURN_STATUS = 3;
};

} // namespace kivora::services
