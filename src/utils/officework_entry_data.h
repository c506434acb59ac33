#pragma once
// The values being edited in one office work form.

#include "utils/clock.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace teq {

struct OfficeworkEntryData {
    std::optional<qint64> officeworkType;
    std::optional<qint64> relevantClient;
    QDateTime start = Clock::now();
    std::optional<QDateTime> stop;
    QString note;
};

}  // namespace teq
