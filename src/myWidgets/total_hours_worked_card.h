#pragma once
// The dashboard's weekly hours card: the signed-in user's hours since the week began on Sunday,
// sessions and office work together, drive time apart.

#include "myWidgets/card.h"
#include "supabase/types.h"

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

class QLabel;

namespace teq {

// Local midnight that began the most recent Sunday (today's when today is a Sunday), counted
// back in calendar days so that a daylight-saving change within the week does not shift it.
QDateTime getLastSunday();

class TotalHoursWorkedCard : public Card {
    Q_OBJECT
public:
    explicit TotalHoursWorkedCard(QWidget* parent = nullptr);

    // Reloads the three stores with the signed-in user's entries, all at once; completes when
    // all three have. Does nothing when nobody is signed in.
    QCoro::Task<> refreshEntries();

    // Hours since getLastSunday() over one store's rows, counting only `employeeId`'s rows:
    // whole minutes from start to end for sessions and office work (rows without an end add
    // nothing), the `time` of drive entries dated this week or not dated at all.
    static double _calculateTimeEntryHours(const supabase::Row& rows, const QString& employeeId);
    static double _calculateOfficeworkHours(const supabase::Row& rows, const QString& employeeId);
    static double _calculateDriveHours(const supabase::Row& rows, const QString& employeeId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _redraw();

    bool _shownOnce = false;
    QLabel* _workedHours = nullptr;
    QLabel* _workedSince = nullptr;
    QLabel* _driveHours = nullptr;
    QLabel* _driveSince = nullptr;
};

}  // namespace teq
