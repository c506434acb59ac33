#pragma once

#include <QDate>

namespace teq {

// A span of whole days, both ends included.
struct DateRange {
    QDate start;
    QDate end;
    bool operator==(const DateRange&) const = default;
};

}  // namespace teq
