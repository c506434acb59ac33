#pragma once
// The frame the CSV screens share: a warning, a help text, "Select CSV File", then a spinner with
// "Row k of N" while a file is processed and the report of the last run afterwards.

#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace teq {

class CsvTable;

// The file-open dialog for one .csv file ("csvFileDialog"); nothing when it is cancelled.
QCoro::Task<std::optional<QString>> pickCsvFile(QWidget* parent);

class CsvRunScreen : public ScreenScaffold {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString warning;   // none when empty
        QString help;
    };

    QString report() const { return _report; }
    bool isBusy() const { return _busy; }

protected:
    CsvRunScreen(const Texts& texts, QWidget* parent);

    // Handles the rows of a file that has at least one (the header first), adding report lines.
    // Errors it throws end the run with an "Exception: " line.
    virtual QCoro::Task<> _processRows(std::shared_ptr<const CsvTable> table) = 0;

    void _appendReport(const QString& text) { _report += text; }
    // Shows "Row k of N" beside the spinner: k the data row at hand, N the data rows.
    void _showProgress(qsizetype dataRow, qsizetype dataRows);

private:
    QCoro::Task<> _pickAndProcessFile();
    void _setBusy(bool busy);

    QString _report;
    bool _busy = false;
    QPushButton* _selectButton = nullptr;
    QStackedWidget* _state = nullptr;
    QLabel* _progressText = nullptr;
    QPlainTextEdit* _reportText = nullptr;
};

// Report lines of one row; n counts the header as row 1.
QString skippedLine(qsizetype rowNumber, const QString& reason);
QString invalidDateLine(qsizetype rowNumber, const QString& cell);
QString noRowsUpdatedLine(qsizetype rowNumber, const QString& paNumber);

// The first of these date cells that is written but is not a date.
std::optional<QString> invalidDateCell(const QStringList& cells);
// A date cell as "yyyy-MM-dd", or none when it is empty or not a date.
nlohmann::ordered_json isoDateOrNone(const QString& cell);

// The query that picks the authorization `paNumber` and asks every column of the written rows back.
supabase::QueryList pickByPaNumber(const QString& paNumber);
// The Prefer header of a table request, e.g. "" (no rows back).
supabase::HeaderList preferHeader(const QByteArray& value);

}  // namespace teq
