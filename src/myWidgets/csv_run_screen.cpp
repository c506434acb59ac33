/*
 * Runs a CSV file against the database and reports, row by row, what became of it. CsvRunScreen
 * picks the file, has it read on a separate thread and hands the table to _processRows; an update
 * of authorizations is then planned against the stored values, shown as a preview and written
 * after "Apply". The writing is shared by several coroutines (lanes) that take rows from one
 * CsvWriteRun and settle an outcome for them, while its progressed signal moves the progress bar
 * and wakes lanes waiting for an earlier row. The screen can be destroyed during any wait, so its
 * coroutines check a QPointer to it before touching members again. Cancelling and leaving stop new
 * requests but let those under way be answered, so that the final tally matches what was written.
 */
#include "myWidgets/csv_run_screen.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_report_menu.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/csv_reader.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "utils/rows.h"
#include "supabase/exceptions.h"
#include "supabase/supabase_client.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QCloseEvent>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace teq {

// The writes of one run, shared by the requests under way; they may outlive the screen.
class CsvWriteRun : public QObject {
    Q_OBJECT
public:
    // Skipped rows count as processed but appear in neither the written nor the failed number of
    // the tally.
    enum class Outcome { Open, Written, Failed, Skipped };

    // The sizes are taken from the member `rows`, not from the moved-from parameter, so `rows`
    // must stay declared before the two vectors: members are initialised in the order of
    // declaration.
    CsvWriteRun(std::vector<CsvRow> rowsToWrite, CsvWrites how)
        : rows(std::move(rowsToWrite)), writes(std::move(how)), outcomes(rows.size(), Outcome::Open),
          earlierOfKey(rows.size(), -1)
    {
        // Links each write to the previous one of its key. Writes with keys A, B, A get -1, -1, 0:
        // the third must not overtake the first, or the file's last value might not be the one
        // that remains.
        QHash<QString, qsizetype> lastOfKey;
        for (qsizetype index = 0; index < qsizetype(rows.size()); ++index) {
            if (rows[index].kind != CsvRow::Kind::Write) continue;
            earlierOfKey[index] = lastOfKey.value(rows[index].key, -1);
            lastOfKey.insert(rows[index].key, index);
        }
    }

    // No write starts after this; a write waiting for another hears it.
    void halt()
    {
        // Set before the signal, so that a lane woken by it finds the run stopped. Requests
        // already sent are not aborted.
        stop = true;
        emit progressed();
    }

    // Meant to be called once per row, as each call raises the count the progress bar shows. An
    // empty `line` keeps the text the row already has, such as the reason noted while the file was
    // read.
    void settle(qsizetype index, Outcome outcome, const QString& line = {})
    {
        outcomes[index] = outcome;
        if (!line.isEmpty()) rows[index].line = line;
        ++settled;
        emit progressed();
    }

    std::vector<CsvRow> rows;
    // Says how to send: the function to call, the rows per request, the number of requests at once
    // and the words used in the report.
    const CsvWrites writes;
    std::vector<Outcome> outcomes;  // Open: not (yet) tried
    std::vector<qsizetype> earlierOfKey;  // the write before it with the same key; -1 when none
    qsizetype next = 0;  // the first row not yet taken
    // Rows with an outcome other than Open; trails `next` by the rows taken but still unanswered.
    qsizetype settled = 0;
    // Looked at before a group is taken and again before it is sent; rows not sent by then stay
    // Open and are reported as not tried.
    bool stop = false;

signals:
    // Sent by settle() and halt(). It does not say what changed, so a listener has to look at the
    // run again.
    void progressed();
};

namespace {

// The values are the page indexes in the stacked widget, so the pages must be inserted in this
// order.
enum StatePage { ReportPage, BusyPage, PreviewPage };

QLabel* centredText(const QString& text, const QString& objectName, const QString& style)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(style);
    return label;
}

// The report's table: the data row a line tells of (numbers right-aligned, so that they sort by
// value; none for a line of the whole run) and the line as written.
QList<RowColumn> reportLineColumns()
{
    return {
        {QStringLiteral("Row"), [](const Row& line) { return textOf(line, "row"); }, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("Report"), [](const Row& line) { return textOf(line, "line"); },
         Qt::AlignLeft | Qt::AlignVCenter, true, true}};
}

// Reads the file on a thread of its own: a file of many megabytes takes seconds, and the window
// must not freeze meanwhile. Errors of the reading are thrown here.
QCoro::Task<std::shared_ptr<const CsvTable>> readAside(QString path)
{
    // Shared with the thread's function, so that it still has somewhere to write if this coroutine
    // is gone before the reading ends.
    auto table = std::make_shared<std::optional<CsvTable>>();
    auto error = std::make_shared<std::exception_ptr>();
    // An exception must not leave the thread's function, which would end the program; it is kept
    // and thrown again after the wait.
    QThread* thread = QThread::create([path, table, error] {
        try {
            table->emplace(CsvTable::readFile(path));
        } catch (...) {
            *error = std::current_exception();
        }
    });
    // Started from the event loop, so that the wait below listens before the thread can finish.
    QTimer::singleShot(0, thread, [thread] { thread->start(); });
    co_await signalOrDestroyed(thread, &QThread::finished);
    thread->deleteLater();
    // Without an error the table was filled, so the double dereference below finds a value.
    if (*error) std::rethrow_exception(*error);
    co_return std::make_shared<const CsvTable>(std::move(**table));
}

using Outcome = CsvWriteRun::Outcome;

bool isWrite(const CsvRow& row)
{
    return row.kind == CsvRow::Kind::Write;
}

// The next rows to send together, in file order; empty once the run is over or stopping. Rows
// left out while reading settle as the run passes them. A write waits for the write before it of
// the same key, unless both go in the same request (which keeps their order).
QCoro::Task<std::vector<qsizetype>> nextGroup(std::shared_ptr<CsvWriteRun> run)
{
    // The row count is fixed for the run; what changes between waits is `next`, `stop` and the
    // outcomes, which is why the loop starts over after each wait.
    const qsizetype rowCount = qsizetype(run->rows.size());
    while (!run->stop) {
        while (run->next < rowCount && !isWrite(run->rows[run->next])) {
            const qsizetype index = run->next++;
            run->settle(index, run->rows[index].kind == CsvRow::Kind::Skipped ? Outcome::Skipped : Outcome::Failed);
        }
        // Reached when no write is left, including when the file ends in skipped or failed rows.
        if (run->next == rowCount) break;
        // With one row per request and keys A, A, the second row waits here until the first is
        // Written or Failed. A failed earlier write also releases it, since only Open blocks.
        const qsizetype waitFor = run->earlierOfKey[run->next];
        if (waitFor >= 0 && run->outcomes[waitFor] == Outcome::Open) {
            co_await signalOrDestroyed(run.get(), &CsvWriteRun::progressed);
            continue;
        }
        // Tells the two cases of an earlier write apart: at `first` or later it is in this very
        // group, before `first` it belongs to another request.
        const qsizetype first = run->next;
        std::vector<qsizetype> group;
        while (run->next < rowCount && qsizetype(group.size()) < run->writes.rowsPerRequest) {
            const qsizetype index = run->next;
            if (isWrite(run->rows[index])) {
                const qsizetype earlier = run->earlierOfKey[index];
                // Ends the group before a row whose predecessor is still under way elsewhere. For
                // keys A, B, C, A at two rows per request, one lane takes rows 0 and 1; the next
                // starts at 2 and stops before 3, because row 0 is Open. The group is never empty
                // here, as its first row passed the same test above.
                if (earlier >= 0 && earlier < first && run->outcomes[earlier] == Outcome::Open) break;
                group.push_back(index);
            } else {
                run->settle(index, run->rows[index].kind == CsvRow::Kind::Skipped ? Outcome::Skipped : Outcome::Failed);
            }
            ++run->next;
        }
        co_return group;
    }
    // An empty group is the sign for writeLane to end.
    co_return std::vector<qsizetype>();
}

// Needs a group that is not empty and in file order, so that front and back are the lowest and
// highest row numbers. Rows between them that were never sent fall into the named range too. Label
// and message are filled in by one call, so a percent sign followed by a digit in the server's
// message is not taken for a placeholder.
QString errorLine(const CsvWriteRun& run, const std::vector<qsizetype>& group, const QString& message)
{
    const qsizetype first = run.rows[group.front()].number;
    const qsizetype last = run.rows[group.back()].number;
    if (first == last) return QStringLiteral("Row %1 %2: %3\n").arg(first).arg(run.writes.errorLabel, message);
    return QStringLiteral("Rows %1 to %2 %3: %4\n").arg(first).arg(last).arg(run.writes.errorLabel, message);
}

// Sends the rows of `group` in one request. A refused request of several rows is tried again in
// smaller parts, down to single rows, so each refused row carries its own error as if it had been
// sent alone. A server that cannot be reached ends the run.
QCoro::Task<> writeGroup(std::shared_ptr<CsvWriteRun> run, std::vector<qsizetype> group)
{
    // Also reached for the smaller parts below, so a halt between two parts leaves the remaining
    // ones Open.
    if (run->stop) co_return;
    std::vector<CsvRow> rows;
    // Copied, not moved: the run still needs the row numbers and lines for the report.
    for (const qsizetype index : group) rows.push_back(run->rows[index]);
    std::vector<std::optional<QString>> results;
    // The errors are only noted in the handlers, because C++ allows no co_await inside a catch
    // block and the retry below needs one. The server's refusal has to be caught before the
    // general exception.
    std::optional<QString> refusal;
    std::optional<QString> failure;
    try {
        results = co_await run->writes.send(std::move(rows));
    } catch (const supabase::PostgrestException& error) {
        refusal = errorText(error);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (failure) {
        // Halted first, so that lanes woken by the settling below take no more rows. The rows of
        // this group count as failed, but the message is written once, with the first of them.
        run->halt();
        for (const qsizetype index : group)
            run->settle(index, Outcome::Failed, index == group.front() ? errorLine(*run, group, *failure) : QString());
        co_return;
    }
    if (refusal && group.size() == 1) {
        run->settle(group.front(), Outcome::Failed, errorLine(*run, group, *refusal));
        co_return;
    }
    if (refusal) {
        constexpr size_t kParts = 16;
        // Rounded up, so that at most 16 parts result: 500 rows give parts of 32, these give parts
        // of 2, and those single rows. For two rows or more a part is always smaller than the
        // group, so the recursion ends.
        const size_t partSize = (group.size() + kParts - 1) / kParts;
        for (size_t start = 0; start < group.size(); start += partSize) {
            const auto begin = group.begin() + qsizetype(start);
            // The parts go one after another, not at once, which keeps the order of writes that
            // share a key within the group.
            co_await writeGroup(
                run, std::vector<qsizetype>(begin, begin + qsizetype(std::min(partSize, group.size() - start))));
        }
        co_return;
    }
    for (size_t at = 0; at < group.size(); ++at) {
        // `results` matches the group by position: a text is the report line of a row that failed,
        // no text means written. A position beyond the end of `results` counts as written.
        const std::optional<QString> line = at < results.size() ? results[at] : std::nullopt;
        run->settle(group[at], line ? Outcome::Failed : Outcome::Written, line.value_or(QString()));
    }
}

// One of the requests a run keeps under way at once.
QCoro::Task<> writeLane(std::shared_ptr<CsvWriteRun> run)
{
    // Errors of sending are dealt with in writeGroup; whatever else is thrown ends here. The halt
    // makes the other lanes stop too, and the error goes to the log, not to the code awaiting the
    // lane.
    try {
        while (true) {
            std::vector<qsizetype> group = co_await nextGroup(run);
            if (group.empty()) co_return;
            co_await writeGroup(run, std::move(group));
        }
    } catch (const std::exception& error) {
        run->halt();
        debugLog(QStringLiteral("A CSV run stopped: ") + errorText(error));
    }
}

// For 10 rows with 3 not tried, 6 written and 1 failed: "Processed 7 of 10 rows: 6 updated, 1
// failed; 3 not tried." Written and failed may add up to less than the processed rows, the
// difference being skipped ones.
QString tallyLine(qsizetype rows, qsizetype notTried, qsizetype written, qsizetype failed, const QString& word)
{
    if (notTried == 0)
        return QStringLiteral("Processed %1 rows: %2 %3, %4 failed.\n").arg(rows).arg(written).arg(word).arg(failed);
    return QStringLiteral("Processed %1 of %2 rows: %3 %4, %5 failed; %6 not tried.\n")
        .arg(rows - notTried)
        .arg(rows)
        .arg(written)
        .arg(word)
        .arg(failed)
        .arg(notTried);
}

// QFileSystemModel's columns: name, size, type, date modified.
constexpr int kFileSizeColumn = 1;
// Also the section resized in pickCsvFile, whose view shows the columns in the same numbering.
constexpr int kFileModifiedColumn = 3;

// The file dialog's sizes and dates as the rest of the app shows them: QFileSystemModel writes
// them in the system's locale.
class UsEnglishFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Replaces the displayed text of two columns; other roles and columns, and the size of a
    // folder, pass through. The index has to be mapped first, because QFileSystemModel understands
    // only its own indexes.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        if (index.column() == kFileSizeColumn && !files->isDir(file))
            return QLocale(QLocale::English, QLocale::UnitedStates).formattedDataSize(files->size(file));
        if (index.column() == kFileModifiedColumn) return formatYMdJm(files->lastModified(file));
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

QCoro::Task<std::optional<QString>> pickCsvFile(QWidget* parent)
{
    // The parent owns the dialog and may be destroyed while it is open; the QPointer then turns
    // null and the function returns no file, as it does on cancel.
    QPointer<QFileDialog> dialog =
        new QFileDialog(parent, QStringLiteral("Select CSV File"), QString(), QStringLiteral("CSV files (*.csv)"));
    dialog->setObjectName(QStringLiteral("csvFileDialog"));
    // A desktop's own dialog shows the desktop's formats; Qt's, used where the desktop offers
    // none, would show the system locale's, so it lists the files through this proxy.
    dialog->setProxyModel(new UsEnglishFileList(dialog));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->resize(760, 480);
    // Qt sizes the date column for its own, shorter format.
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // A sample with two digits in month, day, hour and minute, so that the column fits long
        // dates; the extra pixels leave room around the text. The tree view exists only in Qt's
        // own dialog, hence the test for null.
        const QString widest = formatYMdJm(QDateTime(QDate(2025, 12, 28), QTime(12, 58)));
        list->header()->resizeSection(kFileModifiedColumn, list->fontMetrics().horizontalAdvance(widest) + 24);
    }
    const int result = co_await openDialog(dialog);
    if (!dialog) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

QString skippedLine(qsizetype rowNumber, const QString& reason)
{
    // reasonOf() takes what follows the first colon and space, so the part before the reason must
    // not contain that pair.
    return QStringLiteral("Row %1 skipped: %2\n").arg(rowNumber).arg(reason);
}

QString invalidDateLine(qsizetype rowNumber, const QString& cell)
{
    // The cell is filled in last: it comes from the file, and a placeholder inside it would
    // otherwise be replaced by the next argument.
    return QStringLiteral("Row %1 error: Invalid date %2\n").arg(rowNumber).arg(cell);
}

QString noRowsUpdatedLine(qsizetype rowNumber, const QString& paNumber)
{
    return QStringLiteral("Row %1 error: No rows updated for pa_number %2\n").arg(rowNumber).arg(paNumber);
}

QString changedSincePreviewLine(qsizetype rowNumber, const QString& paNumber)
{
    return QStringLiteral("Row %1 error: pa_number %2 changed since the preview\n").arg(rowNumber).arg(paNumber);
}

QString reasonOf(const CsvRow& row)
{
    // Cuts at the first separator and keeps later ones: "Row 3 skipped: blank line" gives "blank
    // line". A line without a separator gives an empty text.
    return row.line.section(QStringLiteral(": "), 1).trimmed();
}

RowColumn previewColumn(const QString& title, std::string key)
{
    // The key is moved into the function, which the column keeps for as long as it is shown.
    return {title, [key = std::move(key)](const Row& row) { return textOf(row, key); }};
}

// The `eq.` filter confines a PATCH to one pa_number; without a filter PostgREST would update the
// whole table. The select limits what comes back: for written columns a and b it is
// "pa_number,a,b".
supabase::QueryList pickByPaNumber(const QString& paNumber, const Row& written)
{
    QStringList columns{QStringLiteral("pa_number")};
    for (const auto& item : written.items()) columns << QString::fromStdString(item.key());
    return {{QStringLiteral("pa_number"), QStringLiteral("eq.") + paNumber},
            {QStringLiteral("select"), columns.join(QLatin1Char(','))}};
}

// Returns the first cell that is neither empty nor a readable date. Empty cells pass, as they
// stand for no date.
std::optional<QString> invalidDateCell(const QStringList& cells)
{
    for (const QString& cell : cells)
        if (!cell.isEmpty() && !readIsoDate(cell)) return cell;
    return std::nullopt;
}

// An unreadable cell becomes null just like one without a date, so bad dates have to be caught
// with invalidDateCell() first, or they would clear the stored value.
nlohmann::ordered_json isoDateOrNone(const QString& cell)
{
    const std::optional<QDate> date = readIsoDate(cell);
    return date ? nlohmann::ordered_json(formatIsoDate(*date).toStdString()) : nlohmann::ordered_json();
}

supabase::HeaderList preferHeader(const QByteArray& value)
{
    return {{QByteArrayLiteral("Prefer"), value}};
}

namespace {

// A stored value as a filter: the update goes only to an authorization still holding it.
supabase::QueryList holding(const Row& expected)
{
    supabase::QueryList query;
    for (const auto& [column, value] : expected.items()) {
        // In SQL nothing equals null, so a stored null needs `is.null`; with `eq.` the update
        // would find no row.
        const QString text =
            value.is_null() ? QStringLiteral("is.null") : QStringLiteral("eq.") + supabase::FilterValue(value).text();
        query.append({QString::fromStdString(column), text});
    }
    return query;
}

// Why an update that the preview matched changed no row: the authorization is gone or holds
// other values now, or it is as shown and the server kept it from this user.
QCoro::Task<QString> unchangedLine(QString table, CsvRow row)
{
    QStringList columns{QStringLiteral("pa_number")};
    for (const auto& item : row.expected.items()) columns << QString::fromStdString(item.key());
    const QHash<QString, Row> stored =
        co_await storedAuthorizationsOf(table, {row.key}, columns.join(QLatin1Char(',')));
    const auto found = stored.constFind(row.key);
    // Also guards the loop below: when nothing was found, the && stops before the end iterator is
    // dereferenced. The lookup by column relies on the select above naming every expected column,
    // since reading a missing key of a const JSON object is undefined.
    bool same = found != stored.cend();
    for (const auto& [column, value] : row.expected.items()) same = same && (*found)[column] == value;
    co_return same ? noRowsUpdatedLine(row.number, row.key) : changedSincePreviewLine(row.number, row.key);
}

QCoro::Task<std::vector<std::optional<QString>>> updateAuthorization(QString table, std::vector<CsvRow> rows)
{
    // Takes the first row and no other, which fits the single row per request set in
    // authorizationUpdates().
    const CsvRow row = std::move(rows.front());
    // A row that matched no authorization in the preview is not sent: Apply writes only what was
    // shown, even when that pa_number has been added since.
    if (row.expected.is_null()) co_return std::vector<std::optional<QString>>{noRowsUpdatedLine(row.number, row.key)};
    supabase::QueryList query = pickByPaNumber(row.key, row.write);
    // The update applies only while the stored values are those of the preview. It also links rows
    // of one pa_number: if row 3 should change 5 to 6 and row 7 then 6 to 7, a failed row 3 leaves
    // 5, and row 7 is reported as changed since the preview instead of being written.
    query.append(holding(row.expected));
    const supabase::RestResponse answer =
        co_await supabase().rawRequest("PATCH", table, row.write, preferHeader(",return=representation"), query);
    // The server returns the rows it changed. One without a text in the vector means that the row
    // was written.
    if (!answer.body.empty()) co_return std::vector<std::optional<QString>>(1);
    co_return std::vector<std::optional<QString>>{co_await unchangedLine(table, row)};
}

QString valueText(const Row& value)
{
    if (value.is_null()) return QStringLiteral("—");
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    // The shortest form that reads back as the same number: 12.50 is shown as 12.5 and 5.0 as 5.
    if (value.is_number()) return QString::number(value.get<double>(), 'g', QLocale::FloatingPointShortest);
    return QString::fromStdString(value.dump());
}

QString changeText(const Row& before, const Row& after)
{
    // JSON numbers compare by value, so a stored 5 and a written 5.0 show as one value, without an
    // arrow.
    if (before == after) return valueText(after);
    return valueText(before) + QStringLiteral(" → ") + valueText(after);
}

}  // namespace

CsvWrites authorizationUpdates(QString table)
{
    // A request per row, so the answer tells whether the row named an authorization. Eight under
    // way keep the six connections of one HTTP/1.1 host busy.
    return {QStringLiteral("updated"), QStringLiteral("error"), 1, 8,
            [table](std::vector<CsvRow> rows) { return updateAuthorization(table, std::move(rows)); }};
}

// `columns` must include pa_number, which keys the result. Numbers that the table does not hold
// are simply absent from it, and an empty list sends no request.
QCoro::Task<QHash<QString, Row>> storedAuthorizationsOf(QString table, QStringList paNumbers, QString columns)
{
    // A few hundred numbers a request keep its address short.
    constexpr qsizetype kPerRead = 200;
    paNumbers.removeDuplicates();
    QHash<QString, Row> stored;
    // 450 distinct numbers make three reads, of 200, 200 and 50.
    for (qsizetype start = 0; start < paNumbers.size(); start += kPerRead) {
        QList<supabase::FilterValue> part;
        for (const QString& paNumber : paNumbers.mid(start, kPerRead)) part << paNumber;
        const Row rows =
            co_await supabase().from(table).select(columns).inFilter(QStringLiteral("pa_number"), part).execute();
        for (const Row& row : rows) stored.insert(textOf(row, "pa_number"), row);
    }
    co_return stored;
}

QCoro::Task<PlannedUpdates> planAuthorizationUpdates(QString table, std::vector<CsvRow> rows, QStringList columns)
{
    // Rows already skipped or failed are not looked up; they only get their line in the preview.
    QStringList named;
    for (const CsvRow& row : rows)
        if (row.kind == CsvRow::Kind::Write) named << row.key;
    // A working copy, not just a lookup: the loop below writes the planned values into it.
    QHash<QString, Row> current =
        co_await storedAuthorizationsOf(table, named, QStringLiteral("pa_number,") + columns.join(QLatin1Char(',')));

    PlannedUpdates plan;
    // The outcome before the values, so that it stays in view on a narrow window.
    plan.preview.columns = {previewColumn(QStringLiteral("Row"), "row"),
                            previewColumn(QStringLiteral("pa_number"), "pa_number"),
                            previewColumn(QStringLiteral("Result"), "result")};
    for (const QString& column : columns) plan.preview.columns << previewColumn(column, toStd(column));
    // A set, because several rows may change the same authorization, which the summary counts
    // once; the other counters count rows.
    QSet<QString> changed;
    qsizetype unmatched = 0, unchanged = 0, failed = 0, skipped = 0;
    for (CsvRow& row : rows) {
        Row line{{"row", toStd(QString::number(row.number))}, {"pa_number", toStd(row.key)}};
        const auto stored = current.find(row.key);
        // The kind is tested before the lookup result: a failed row may carry a pa_number that
        // another row made the lookup find.
        if (row.kind == CsvRow::Kind::Skipped) {
            ++skipped;
            line["result"] = toStd(QStringLiteral("Skipped: ") + reasonOf(row));
        } else if (row.kind == CsvRow::Kind::Failed) {
            ++failed;
            line["result"] = toStd(QStringLiteral("Fails: ") + reasonOf(row));
        } else if (stored == current.end()) {
            ++unmatched;
            line["result"] = "Matches nothing";
        } else {
            // From here on `expected` is an object, even when there are no columns. For a row that
            // matched nothing it stays null, which is how updateAuthorization() knows not to send
            // it.
            row.expected = Row::object();
            bool changes = false;
            for (const QString& column : columns) {
                const std::string key = toStd(column);
                // Must be read before the stored value is overwritten below. With 5 stored and two
                // rows writing 6 and then 7, the first expects 5 and the second 6, and the preview
                // shows "5 → 6" and "6 → 7".
                row.expected[key] = (*stored)[key];
                changes = changes || (*stored)[key] != row.write[key];
                line[key] = toStd(changeText((*stored)[key], row.write[key]));
                // The next row of this authorization finds what this one leaves.
                (*stored)[key] = row.write[key];
            }
            if (changes)
                changed.insert(row.key);
            else
                ++unchanged;
            // A row marked "No change" is still sent on Apply and counted as updated if its values
            // still hold.
            line["result"] = changes ? "Changes" : "No change";
        }
        plan.preview.rows.push_back(std::move(line));
    }
    plan.preview.summary =
        QStringLiteral("%1 authorizations to change, %2 rows match nothing").arg(changed.size()).arg(unmatched);
    if (unchanged > 0) plan.preview.summary += QStringLiteral(", %1 rows change nothing").arg(unchanged);
    if (failed > 0) plan.preview.summary += QStringLiteral(", %1 would fail").arg(failed);
    if (skipped > 0) plan.preview.summary += QStringLiteral(", %1 skipped").arg(skipped);
    // The skipped and failed rows go along too, so that the run reports them in their place and
    // the tally covers the whole file.
    plan.rows = std::move(rows);
    co_return plan;
}

CsvRunScreen::CsvRunScreen(const Texts& texts, QWidget* parent) : ScreenScaffold(parent)
{
    setTitle(texts.title);
    _title = texts.title;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    if (!texts.warning.isEmpty())
        column->addWidget(
            centredText(texts.warning, QStringLiteral("warningText"),
                        QStringLiteral("color: %1; font-size: 20px; font-weight: bold;").arg(appTheme().error.name())));
    column->addWidget(centredText(texts.help, QStringLiteral("helpText"), QString()));

    _selectButton = new QPushButton(QStringLiteral("Select CSV File"));
    _selectButton->setObjectName(QStringLiteral("selectCsvFileButton"));
    connect(_selectButton, &QPushButton::clicked, this,
            [this] { launch(_pickAndProcessFile(), QStringLiteral("Processing a CSV file")); });
    column->addWidget(_selectButton, 0, Qt::AlignHCenter);

    // The model gets its rows in _setBusy() and at the start of a new file, not with each appended
    // line.
    _reportModel = new RowTableModel(reportLineColumns(), this);
    _reportTable = new RowTableView;
    _reportTable->setObjectName(QStringLiteral("reportTable"));
    _reportTable->setAccessibleName(QStringLiteral("Report"));
    // Its rows open nothing: no pointing hand over them.
    _reportTable->setCursor(Qt::ArrowCursor);
    _reportTable->setRowModel(_reportModel);

    auto* busy = new QWidget;
    auto* busyColumn = new QVBoxLayout(busy);
    busyColumn->setSpacing(12);
    busyColumn->addWidget(new Spinner(busy), 0, Qt::AlignHCenter);
    _progressBar = new QProgressBar;
    _progressBar->setObjectName(QStringLiteral("progressBar"));
    // QProgressBar fills in its value and maximum, which _showProgress() sets to the settled rows
    // and the rows of the run.
    _progressBar->setFormat(QStringLiteral("%v of %m rows"));
    _progressBar->setMinimumWidth(320);
    busyColumn->addWidget(_progressBar, 0, Qt::AlignHCenter);
    _cancelButton = new QPushButton(QStringLiteral("Cancel"));
    _cancelButton->setObjectName(QStringLiteral("cancelRunButton"));
    connect(_cancelButton, &QPushButton::clicked, this, &CsvRunScreen::_cancel);
    busyColumn->addWidget(_cancelButton, 0, Qt::AlignHCenter);
    busyColumn->addStretch(1);

    auto* preview = new QWidget;
    auto* previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(12);
    _previewSummary = new QLabel;
    _previewSummary->setObjectName(QStringLiteral("previewSummary"));
    _previewSummary->setStyleSheet(QStringLiteral("font-weight: bold;"));
    previewColumn->addWidget(_previewSummary);
    _previewTable = new RowTableView;
    _previewTable->setObjectName(QStringLiteral("previewTable"));
    _previewTable->setAccessibleName(QStringLiteral("Preview"));
    previewColumn->addWidget(_previewTable, 1);
    auto* previewButtons = new QHBoxLayout;
    previewButtons->addStretch(1);
    auto* cancelPreview = new QPushButton(QStringLiteral("Cancel"));
    cancelPreview->setObjectName(QStringLiteral("cancelPreviewButton"));
    auto* apply = new QPushButton(QStringLiteral("Apply"));
    apply->setObjectName(QStringLiteral("applyPreviewButton"));
    previewButtons->addWidget(cancelPreview);
    previewButtons->addWidget(apply);
    previewColumn->addLayout(previewButtons);
    // Both buttons only record the answer; _askToApply(), which is waiting for it, carries on from
    // there.
    connect(cancelPreview, &QPushButton::clicked, this, [this] { _answerPreview(false); });
    connect(apply, &QPushButton::clicked, this, [this] { _answerPreview(true); });

    _state = new QStackedWidget;
    // insertWidget() appends when the index is beyond the end, so inserting in rising order is
    // what makes the indexes match the enumerators.
    _state->insertWidget(ReportPage, _reportTable);
    _state->insertWidget(BusyPage, busy);
    _state->insertWidget(PreviewPage, preview);
    column->addWidget(_state, 1);
    setBody(body);
}

CsvRunScreen::~CsvRunScreen()
{
    // Requests under way finish on their own; none starts after this.
    if (!_run) return;
    // Disconnected before the halt, which emits progressed and would otherwise call back into a
    // screen that is being destroyed. The lanes hold the run by shared pointer, so it lives on
    // until they end.
    disconnect(_run.get(), nullptr, this, nullptr);
    _run->halt();
}

qsizetype CsvRunScreen::_dataRowCount(const CsvTable& table)
{
    // The header row is not counted: 11 filled rows are 10 data rows. The maximum keeps an empty
    // file from giving -1.
    return std::max<qsizetype>(0, table.filledRowCount() - 1);
}

// Returns the cells in the order of `columns`, or nothing after marking `outcome` as skipped or
// failed with its report line. On success the kind is left for the caller to set.
std::optional<QStringList> CsvRunScreen::_cellsOf(const CsvTable& table, qsizetype row, const QList<qsizetype>& columns,
                                                  CsvRow& outcome)
{
    // Table rows count from 0 with the header first, so the first data row, index 1, is reported
    // as row 2, as a spreadsheet numbers it.
    outcome.number = row + 1;
    if (table.isBlank(row)) {
        outcome.kind = CsvRow::Kind::Skipped;
        outcome.line = skippedLine(outcome.number, QStringLiteral("blank line"));
        return std::nullopt;
    }
    QStringList cells;
    for (const qsizetype column : columns) {
        // A row may be shorter than the header. With three cells and a wanted column at index 4,
        // the message names the three cells and the heading of that column.
        if (column >= table.cellCount(row)) {
            outcome.kind = CsvRow::Kind::Failed;
            outcome.line = QStringLiteral("Row %1 error: %2 cell(s), none under %3\n")
                               .arg(outcome.number)
                               .arg(table.cellCount(row))
                               .arg(table.text(0, column));
            return std::nullopt;
        }
        cells << table.text(row, column);
    }
    return cells;
}

// Shows the preview until "Apply" or "Cancel" is pressed; true for "Apply".
QCoro::Task<bool> CsvRunScreen::_askToApply(CsvPreview preview)
{
    QPointer self(this);
    const QList<RowColumn> columns = preview.columns;
    auto* model = new RowTableModel(columns, _previewTable);
    model->setRows(std::move(preview.rows));
    _previewTable->setRowModel(model);
    // The former model is deleted only once the view shows the new one, so that the view never
    // points to a deleted model.
    if (_previewModel) _previewModel->deleteLater();
    _previewModel = model;
    _previewSummary->setText(preview.summary);
    // While this is set, leaving needs no question and _answerPreview() accepts an answer.
    _previewing = true;
    _state->setCurrentIndex(PreviewPage);
    // False when the screen was destroyed before an answer came; that counts as not applying, and
    // no member is read any more.
    const bool answered = co_await signalOrDestroyed(this, &CsvRunScreen::_previewAnswered);
    if (!answered || !self) co_return false;
    co_return _applyPreview;
}

void CsvRunScreen::_answerPreview(bool apply)
{
    // Drops a second click, so that one preview gets one answer.
    if (!_previewing) return;
    _previewing = false;
    // Stored before the signal, because the waiting coroutine reads it as soon as it resumes.
    _applyPreview = apply;
    _state->setCurrentIndex(BusyPage);
    emit _previewAnswered();
}

QCoro::Task<> CsvRunScreen::_writeRows(std::vector<CsvRow> rows, CsvWrites writes, CsvPreview preview)
{
    QPointer self(this);
    const bool apply = co_await _askToApply(std::move(preview));
    if (!self) co_return;
    if (!apply) {
        _appendReport(QStringLiteral("Cancelled.\n"));
        // All rows count as not tried, even those that reading had already skipped or failed.
        _appendClosingLine(tallyLine(qsizetype(rows.size()), qsizetype(rows.size()), 0, 0, writes.written));
        co_return;
    }
    auto run = std::make_shared<CsvWriteRun>(std::move(rows), std::move(writes));
    // Carries over a Cancel pressed while the file was read or the update planned, when there was
    // no run to halt. The lanes then end at once and leave the rows Open.
    run->stop = _cancelled;
    _run = run;
    const qsizetype rowCount = qsizetype(run->rows.size());
    _showProgress(0, rowCount);
    // Captures a plain pointer: a shared one, held by the run's own connection, would keep the run
    // alive for ever.
    connect(run.get(), &CsvWriteRun::progressed, this,
            [this, progress = run.get()] { _showProgress(progress->settled, qsizetype(progress->rows.size())); });

    std::vector<QCoro::Task<>> lanes;
    // A QCoro task starts running when it is called, so the requests of the lanes overlap although
    // the loop below awaits them one by one. At least one lane is started, or nothing would be
    // written.
    for (int lane = 0; lane < std::max(1, run->writes.requestsAtOnce); ++lane) lanes.push_back(writeLane(run));
    for (const QCoro::Task<>& lane : lanes) co_await lane;
    if (!self) co_return;
    // From here on _cancel() and the destructor have no run to halt; the local pointer keeps it
    // for the report.
    _run.reset();

    qsizetype written = 0, failed = 0, notTried = 0;
    // Walks the rows by index, so the report is in file order although answers may arrive in
    // another.
    for (qsizetype index = 0; index < rowCount; ++index) {
        const Outcome outcome = run->outcomes[index];
        if (outcome == Outcome::Open) {
            ++notTried;
            continue;
        }
        if (outcome == Outcome::Written) ++written;
        if (outcome == Outcome::Failed) ++failed;
        _appendLines(run->rows[index].number, run->rows[index].line);
    }
    // A Cancel that came too late to hold back a row is not mentioned.
    if (notTried > 0 && _cancelled) _appendReport(QStringLiteral("Cancelled.\n"));
    _appendClosingLine(tallyLine(rowCount, notTried, written, failed, run->writes.written));
}

QCoro::Task<> CsvRunScreen::_writeUpdates(std::vector<CsvRow> rows, QString table, QStringList columns)
{
    QPointer self(this);
    // Taken before the rows are moved into the plan, since the error path below still needs the
    // count.
    const qsizetype dataRows = qsizetype(rows.size());
    // Optional, so that it can be filled inside the try block and used after it.
    std::optional<PlannedUpdates> plan;
    try {
        plan = co_await planAuthorizationUpdates(table, std::move(rows), std::move(columns));
    } catch (const std::exception& error) {
        if (!self) co_return;
        _appendReport(QStringLiteral("Exception: ") + errorText(error) + QStringLiteral("\n"));
        _appendNothingTried(dataRows, QStringLiteral("updated"));
        co_return;
    }
    if (!self) co_return;
    CsvWrites writes = authorizationUpdates(table);
    co_await _writeRows(std::move(plan->rows), std::move(writes), std::move(plan->preview));
}

void CsvRunScreen::_appendNothingTried(qsizetype dataRows, const QString& written)
{
    _appendClosingLine(tallyLine(dataRows, dataRows, 0, 0, written));
}

void CsvRunScreen::_appendReport(const QString& text)
{
    // Row 0 stands for a line about the whole run, whose Row cell stays empty.
    _appendLines(0, text);
}

void CsvRunScreen::_appendLines(qsizetype rowNumber, const QString& text)
{
    // Written rows usually have no line of their own and so add nothing to the report.
    if (text.isEmpty()) return;
    _report += text;
    // A cell with a line break gives a line of the report of its own, under the same row.
    const QString lines = text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
    for (const QString& line : lines.split(QLatin1Char('\n')))
        _reportLines.push_back(Row{{"row", rowNumber > 0 ? Row(rowNumber) : Row()}, {"line", toStd(line)}});
}

void CsvRunScreen::_appendClosingLine(const QString& tally)
{
    _appendReport(tally);
    // Kept apart from the report lines, so that the report menu can hand it over as the closing
    // text.
    _closingLine = tally.trimmed();
}

void CsvRunScreen::_addReportMenu()
{
    // Both functions read the members when they are called, so the menu follows the current file.
    // While busy there is no table to offer.
    _reportMenu = addTableReportMenu(
        this, [this] { return _busy ? nullptr : _reportTable; },
        [this] {
            return TableReport{_title, _fileName.isEmpty() ? QString() : QStringLiteral("File: ") + _fileName,
                               _closingLine};
        });
}

void CsvRunScreen::_showProgress(qsizetype done, qsizetype rows)
{
    // The range goes first, because QProgressBar ignores a value outside its range.
    _progressBar->setRange(0, int(rows));
    _progressBar->setValue(int(done));
}

void CsvRunScreen::_cancel()
{
    // Remembered even without a run, for _writeRows() to pick up. The button stays disabled until
    // the next file, as a cancel cannot be taken back.
    _cancelled = true;
    if (_run) _run->halt();
    _cancelButton->setEnabled(false);
}

void CsvRunScreen::_setBusy(bool busy)
{
    // The one switch between working and showing the report. Turning it on also clears the last
    // Cancel and starts watching the window for a close; turning it off shows the lines collected
    // meanwhile.
    _busy = busy;
    _selectButton->setEnabled(!busy);
    if (busy) {
        _cancelled = false;
        _progressBar->setRange(0, 0);  // until the file is read
        _cancelButton->setEnabled(true);
        window()->installEventFilter(this);
    } else {
        window()->removeEventFilter(this);
    }
    if (_reportMenu) _reportMenu->setEnabled(!busy);
    _reportModel->setRows(_reportLines);
    _state->setCurrentIndex(busy ? BusyPage : ReportPage);
}

void CsvRunScreen::goBack()
{
    // Nothing is written before "Apply": leaving the preview needs no question.
    if (_busy && !_previewing)
        launch(_askToLeave(false), QStringLiteral("Asking to stop a CSV run"));
    else
        ScreenScaffold::goBack();
}

bool CsvRunScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (_busy && !_previewing && watched == window() && event->type() == QEvent::Close) {
        // Both are needed: the ignored event tells Qt that the close was refused, and returning
        // true keeps it from the window's own handler, which could accept it.
        event->ignore();
        // Asked once the close is over: a dialog opened inside it would be closed with it.
        QTimer::singleShot(0, this, [this] { launch(_askToLeave(true), QStringLiteral("Asking to stop a CSV run")); });
        return true;
    }
    return ScreenScaffold::eventFilter(watched, event);
}

// Leaving stops the run once the writes under way are answered, so that the report's counts
// are what the database holds; then the screen leaves as asked.
QCoro::Task<> CsvRunScreen::_askToLeave(bool closeWindow)
{
    QPointer self(this);
    // Pressing back or close repeatedly must not stack up questions.
    if (_question && _question->isVisible()) co_return;
    QPointer<ConfirmDialog> dialog =
        new ConfirmDialog(this, QStringLiteral("Stop the CSV Run?"),
                          QStringLiteral("The file is still being processed. Leaving stops the run once the rows "
                                         "being sent are answered; the rows after them are not written."),
                          QStringLiteral("Stop and Leave"), QStringLiteral("Keep Running"));
    _question = dialog;
    const int answer = co_await openDialog(dialog);
    if (dialog) dialog->deleteLater();
    // A dialog destroyed while open is not taken as consent, and the screen may be gone along with
    // it.
    if (!self || answer != QDialog::Accepted) co_return;
    // Set before cancelling, as the end of _pickAndProcessFile() acts on it. If the run finished
    // while the question was open, nobody would act on it any more, so the screen leaves right
    // here.
    _leaveWhenDone = closeWindow ? Leave::CloseWindow : Leave::Back;
    if (_busy)
        _cancel();
    else
        _leave();
}

void CsvRunScreen::_leave()
{
    // Reset before acting, so that a further call, perhaps caused by the leaving itself, does
    // nothing.
    switch (std::exchange(_leaveWhenDone, Leave::No)) {
    case Leave::No:
        return;
    case Leave::Back:
        ScreenScaffold::goBack();
        return;
    case Leave::CloseWindow:
        window()->close();
        return;
    }
}

QCoro::Task<> CsvRunScreen::_pickAndProcessFile()
{
    QPointer self(this);
    // Cleared before the file is chosen, so cancelling the file dialog leaves an empty report, not
    // the last one.
    _report.clear();
    _reportLines.clear();
    _closingLine.clear();
    _fileName.clear();
    _reportModel->setRows(_reportLines);
    // A new report is first drawn in file order.
    _reportTable->sortByColumn(-1, Qt::AscendingOrder);
    const std::optional<QString> path = co_await pickCsvFile(this);
    if (!self || !path) co_return;
    _fileName = QFileInfo(*path).fileName();
    // Only after a file was chosen: the file dialog itself can be closed without any question
    // about a running file.
    _setBusy(true);
    try {
        const std::shared_ptr<const CsvTable> table = co_await readAside(*path);
        if (!self) co_return;
        if (table->filledRowCount() == 0) {
            _appendReport(QStringLiteral("CSV file is empty.\n"));
        } else {
            co_await _processRows(table);
            if (!self) co_return;
        }
    } catch (const std::exception& error) {
        // Lines added before the error stay in the report, and the exception follows them.
        if (!self) co_return;
        _appendReport(QStringLiteral("Exception: ") + errorText(error) + QStringLiteral("\n"));
    }
    // Must come before _leave(): while busy, the event filter would catch the window's close and
    // ask again.
    _setBusy(false);
    _leave();
}

}  // namespace teq

#include "csv_run_screen.moc"
