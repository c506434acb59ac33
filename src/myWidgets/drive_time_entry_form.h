#pragma once
// Dialog in which one drive time entry is entered or edited; it can also delete the entry it edits.

#include "supabase/types.h"

#include <QDateTime>
#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace teq {

class TextField;

class DriveTimeEntryForm : public QDialog {
    Q_OBJECT
public:
    // `entry`: a stored drive time entry to edit, or any row map to start from (its `date`,
    // `created_at`, `time` and `note` are read), or none for a new entry.
    explicit DriveTimeEntryForm(std::optional<supabase::Row> entry, QWidget* parent = nullptr);

    // Opens the form on `parent` and answers the row map {employee_id, time, note, date} on
    // "Save"; none on "Cancel", after a delete, or when the form went away.
    static QCoro::Task<std::optional<supabase::Row>> ask(QWidget* parent, std::optional<supabase::Row> entry);

    // The map built by the last "Save"; none until then.
    const std::optional<supabase::Row>& savedRow() const { return m_savedRow; }
    // The same as a list of one map, for the caller that writes it (empty until "Save").
    supabase::Row savedRows() const;
    // Shown in the form opened again after its entry could not be stored.
    void showWriteError(const QString& message);

    QDate chosenDate() const { return m_chosenDate.date(); }
    int hours() const;
    int minutes() const;

private:
    // A stored time and the drop-down values it was shown as.
    struct LoadedTime {
        double stored = 0;
        int hours = 0;
        int minutes = 0;
    };

    void buildLayout();
    void loadEntry(const supabase::Row& entry);
    void showChosenDate();
    QCoro::Task<> _pickDate();
    void _save();
    // The decimal hours to save: the stored time while the drop-downs still show it as loaded
    // (they round it down), else what they show.
    double chosenTime() const;
    QCoro::Task<> deleteStoredEntry();
    // Id of the stored entry the form edits; none for a new entry.
    std::optional<QString> storedId() const;

    std::optional<supabase::Row> _entryData;
    QDateTime m_chosenDate;
    std::optional<LoadedTime> m_loadedTime;
    std::optional<supabase::Row> m_savedRow;

    QLabel* m_dateLabel = nullptr;
    QToolButton* m_pickDateButton = nullptr;
    QComboBox* m_hoursBox = nullptr;
    QComboBox* m_minutesBox = nullptr;
    TextField* m_noteField = nullptr;
    QLabel* m_writeError = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_saveButton = nullptr;
};

}  // namespace teq
