#pragma once
// Popup that shows one drive time entry and lets its own employee edit or delete it.

#include "supabase/types.h"

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QToolButton;

namespace teq {

class EntryHistorySection;

// A drive time in decimal hours as "1 h 30 m": whole hours, then the remaining minutes
// rounded to the nearest minute with two digits.
QString _formatDriveTime(double hours);

class DriveTimeEntryDetailsPopup : public QDialog {
    Q_OBJECT
public:
    explicit DriveTimeEntryDetailsPopup(supabase::Row entry, QWidget* parent = nullptr);

    // Opens the popup on `parent` and completes when it has closed.
    static QCoro::Task<> present(QWidget* parent, supabase::Row entry);

    const supabase::Row& entryData() const { return _entryData; }

private:
    void buildLayout();
    void showEntry();
    bool isOwnEntry() const;
    QCoro::Task<> editEntry();
    // Saves the form's map as the entry's new values, in the signed-in user's name.
    QCoro::Task<> writeEdit(supabase::Row edited, QString id);
    QCoro::Task<> deleteEntry();

    supabase::Row _entryData;
    supabase::Row m_savedEdit;  // the map last handed to the store

    QLabel* m_dateLabel = nullptr;
    QLabel* m_driveTimeLabel = nullptr;
    QLabel* m_noteLabel = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    EntryHistorySection* m_history = nullptr;
};

}  // namespace teq
