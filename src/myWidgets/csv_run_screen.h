#pragma once
// The frame the CSV screens share: a warning, a help text, "Select CSV File", then a preview of
// what the file would do with "Apply" and "Cancel", a spinner, a progress bar of the rows and
// "Cancel" while it is written, and the report of the last run afterwards: a table of its lines,
// each under the row it tells of, which the title bar's menu exports and prints. Also the writing
// of a run: the rows go out in batches and several requests at a time, and the report reads
// exactly as if they had gone one after another.

#include "myWidgets/row_table_model.h"
#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace teq {

class CsvTable;
class CsvWriteRun;
class RowTableView;

// The file-open dialog for one .csv file ("csvFileDialog"); nothing when it is cancelled.
QCoro::Task<std::optional<QString>> pickCsvFile(QWidget* parent);

// One data row of a file as the run sees it before writing: left out or failed already (with
// its report line), or a row map to write.
struct CsvRow {
    enum class Kind { Skipped, Failed, Write };
    qsizetype number = 0;  // the header is row 1
    Kind kind = Kind::Write;
    QString line;  // report line of a skipped or failed row
    QString key;  // pa_number: writes of one key keep file order
    supabase::Row write;  // the row map to send
    // The stored values the preview showed (column to value); an update goes only to an
    // authorization still holding them. Null when the preview found none to change.
    supabase::Row expected;
};

// The text after "Row N skipped: " or "Row N error: " of a report line.
QString reasonOf(const CsvRow& row);

// What a file would do, shown before anything is written: a line per data row and a summary.
struct CsvPreview {
    QList<RowColumn> columns;
    std::vector<supabase::Row> rows;  // row maps the columns read
    QString summary;
};

// A preview column showing the text under `key` of each preview row.
RowColumn previewColumn(const QString& title, std::string key);

// How a screen writes its rows.
struct CsvWrites {
    QString written;  // the count's word in the closing line: "inserted", "updated"
    QString errorLabel;  // "insert error" gives "Row 5 insert error: <message>"
    int rowsPerRequest = 1;
    int requestsAtOnce = 1;
    // Sends the rows in one request; answers, for each row, the line of a row that was not
    // written, or nothing when it was. A refused request throws PostgrestException.
    std::function<QCoro::Task<std::vector<std::optional<QString>>>(std::vector<CsvRow> rows)> send;
};

class CsvRunScreen : public ScreenScaffold {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString warning;  // none when empty
        QString help;
    };
    ~CsvRunScreen() override;

    QString report() const { return _report; }
    bool isBusy() const { return _busy; }

protected:
    CsvRunScreen(const Texts& texts, QWidget* parent);

    // Handles the rows of a file that has at least one (the header first), adding report lines.
    // Errors it throws end the run with an "Exception: " line.
    virtual QCoro::Task<> _processRows(std::shared_ptr<const CsvTable> table) = 0;

    // Adds a line of the whole run (a file that is empty, headers missing, an exception).
    void _appendReport(const QString& text);
    // The title bar's "Export or print" menu of the report; a screen adds it after its own title
    // buttons, so that it stands last as on the other table screens.
    void _addReportMenu();

    // The data rows: all rows but the header and the blank lines at the end of the file.
    static qsizetype _dataRowCount(const CsvTable& table);
    // The stripped cells of `columns` in data row `row`, or the row as skipped (a blank line) or
    // failed (a cell missing).
    static std::optional<QStringList> _cellsOf(const CsvTable& table, qsizetype row, const QList<qsizetype>& columns,
                                               CsvRow& outcome);
    // Shows the preview and waits for "Apply"; then writes the rows and reports each row left out
    // or failed, in file order, and the closing line: "Processed N rows: X <written>, Y failed.\n",
    // or when the run stopped early (or was cancelled at the preview)
    // "Processed K of N rows: X <written>, Y failed; Z not tried.\n".
    QCoro::Task<> _writeRows(std::vector<CsvRow> rows, CsvWrites writes, CsvPreview preview);
    // Previews the updates of `columns` that the rows make to the authorizations they name in
    // `table`, then writes them as authorizationUpdates().
    QCoro::Task<> _writeUpdates(std::vector<CsvRow> rows, QString table, QStringList columns);
    // The closing line of a run that wrote nothing: every row not tried.
    void _appendNothingTried(qsizetype dataRows, const QString& written);

    void goBack() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void _previewAnswered();

private:
    QCoro::Task<bool> _askToApply(CsvPreview preview);
    void _answerPreview(bool apply);
    QCoro::Task<> _pickAndProcessFile();
    QCoro::Task<> _askToLeave(bool closeWindow);
    void _leave();
    void _setBusy(bool busy);
    void _showProgress(qsizetype done, qsizetype rows);
    void _cancel();
    // Adds the report line(s) `text` under data row `rowNumber`; 0 for a line of the whole run.
    void _appendLines(qsizetype rowNumber, const QString& text);
    // Adds the line that counts the run's rows, which a printed report ends with.
    void _appendClosingLine(const QString& tally);

    QString _title;
    QString _report;
    std::vector<supabase::Row> _reportLines;  // {"row": data row or null, "line": text}
    QString _closingLine;
    QString _fileName;  // of the file the report tells of
    bool _busy = false;
    bool _cancelled = false;
    bool _previewing = false;
    bool _applyPreview = false;
    QPointer<QDialog> _question;  // the question asked on leaving, while it is open
    enum class Leave { No, Back, CloseWindow } _leaveWhenDone = Leave::No;
    std::shared_ptr<CsvWriteRun> _run;
    QPushButton* _selectButton = nullptr;
    QStackedWidget* _state = nullptr;
    QProgressBar* _progressBar = nullptr;
    QPushButton* _cancelButton = nullptr;
    RowTableView* _reportTable = nullptr;
    RowTableModel* _reportModel = nullptr;
    QToolButton* _reportMenu = nullptr;
    QLabel* _previewSummary = nullptr;
    RowTableView* _previewTable = nullptr;
    RowTableModel* _previewModel = nullptr;
};

// Report lines of one row; n counts the header as row 1.
QString skippedLine(qsizetype rowNumber, const QString& reason);
QString invalidDateLine(qsizetype rowNumber, const QString& cell);
QString noRowsUpdatedLine(qsizetype rowNumber, const QString& paNumber);
QString changedSincePreviewLine(qsizetype rowNumber, const QString& paNumber);

// The first of these date cells that is written but is not a date.
std::optional<QString> invalidDateCell(const QStringList& cells);
// A date cell as "yyyy-MM-dd", or none when it is empty or not a date.
nlohmann::ordered_json isoDateOrNone(const QString& cell);

// Updates of authorizations in `table` (client_services, or authorization_rates for billing rates,
// which a signed-in user may read only there), each naming one by its pa_number: several go out at
// once (the run keeps the updates of one pa_number in file order), and one that changes no row
// fails its row.
CsvWrites authorizationUpdates(QString table);

// The stored authorizations of `table` among `paNumbers`, by pa_number, with `columns`
// ("pa_number,...").
QCoro::Task<QHash<QString, supabase::Row>> storedAuthorizationsOf(QString table, QStringList paNumbers,
                                                                  QString columns);

// The preview of updates of `columns`: reads the authorizations the rows name, gives each row to
// write the values it expects (those stored, or those an earlier row of the file leaves) and
// shows each as old → new, or as matching nothing.
struct PlannedUpdates {
    std::vector<CsvRow> rows;
    CsvPreview preview;
};
QCoro::Task<PlannedUpdates> planAuthorizationUpdates(QString table, std::vector<CsvRow> rows, QStringList columns);

// The query that picks the authorization `paNumber` and asks back the pa_number and the columns of
// `written` of the rows it changes (not every column: a user may not read them all).
supabase::QueryList pickByPaNumber(const QString& paNumber, const supabase::Row& written);
// The Prefer header of a table request, e.g. "" (no rows back).
supabase::HeaderList preferHeader(const QByteArray& value);

}  // namespace teq
