/*
 * Adds up hours, session and office counts, drive time and money spent per employee over a date
 * range, and shows one table row for each. A load starts four reads together, feeds the entry rows
 * one by one into a running sum per employee id, and attaches the names from the profiles last.
 * The outcome goes into the model or into an error text, from which the redraw picks the spinner,
 * message or table page. Loads are numbered, so when the range changes during a load only the
 * newest one may update the screen.
 */
#include "pages/employee_hour_totals_screen.h"

#include "myWidgets/date_range_picker.h"
#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "pages/payroll_summary_screen.h"
#include "myWidgets/table_report_menu.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <unordered_map>

namespace teq {

using supabase::Row;

namespace {

// Indexes of the pages in the stack; the constructor inserts them in this order.
enum Page { SpinnerPage, TablePage, MessagePage };

// Shown for an id that has no profile, and for a row whose name has no value.
const QString kUnknown = QStringLiteral("Unknown");

// A missing or unreadable number counts as zero: 7.5 becomes "7.50" and an absent value "0.00".
QString twoDecimals(const Row& row, std::string_view key)
{
    return QString::number(numberOf(row, key).value_or(0), 'f', 2);
}

// The keys read here must match those written by Totals::rowsNamedBy; a key renamed on one side
// only would leave its column at the fallback value.
QList<RowColumn> totalsColumns()
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    return {
        {QStringLiteral("Employee"),
         [](const Row& row) { return hasValue(row, "full_name") ? textOf(row, "full_name") : kUnknown; }},
        {QStringLiteral("Total Hours"), [](const Row& row) { return twoDecimals(row, "total_hours"); }, right},
        {QStringLiteral("Sessions"), [](const Row& row) { return textOf(row, "session_count"); }, right},
        {QStringLiteral("Office Work"), [](const Row& row) { return textOf(row, "office_count"); }, right},
        {QStringLiteral("Drive Time"), [](const Row& row) { return twoDecimals(row, "drive_time"); }, right},
        {QStringLiteral("Money Spent"),
         [](const Row& row) { return QStringLiteral("$") + twoDecimals(row, "money_spent_total"); }, right},
    };
}

// Whole minutes from start to end / 60; nothing when either is missing or unreadable.
std::optional<double> hoursOf(const Row& row, std::string_view startKey, std::string_view endKey)
{
    const auto start = dateTimeOf(row, startKey);
    const auto end = dateTimeOf(row, endKey);
    if (!start || !end || !start->isValid() || !end->isValid()) return std::nullopt;
    return hoursBetween(*start, *end);
}

// Lets the callers loop without checking: anything but an array, such as null, yields no rows. The
// empty array is static because a reference to it is returned.
const Row& asArray(const Row& rows)
{
    static const Row empty = Row::array();
    return rows.is_array() ? rows : empty;
}

// The text of an id as the rows are keyed by it, without a detour through QString for the
// usual text value.
std::string idText(const Row& value)
{
    return value.is_string() ? value.get_ref<const std::string&>() : toStd(textOf(value));
}

// Each object of the JSON array `body` as a row map, handed to `each` one at a time and let go:
// tens of thousands of entries are summed, and none is needed afterwards. Values nested in a row
// are left out (the reads here select none); a body that is not an array holds no rows.
class EachRow {
public:
    // Handler for the SAX parser of nlohmann::json, where returning true means "go on". For
    // [{"a":1}] the array raises the depth to 1 and the object to 2, which starts a row; "a" and 1
    // are stored in it, and the closing brace hands the row over.
    explicit EachRow(std::function<void(const Row&)> each) : m_each(std::move(each)) { }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Row::number_integer_t value) { return add(value); }
    bool number_unsigned(Row::number_unsigned_t value) { return add(value); }
    bool number_float(Row::number_float_t value, const std::string&) { return add(value); }
    // The parser lets a handler take the string, so the text is moved into the row without a copy.
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(Row::binary_t&) { return add(nullptr); }
    bool key(std::string& name)
    {
        // Names inside nested objects are skipped, so they cannot replace the name of the row's
        // own field.
        if (m_depth == 2) m_key = std::move(name);
        return true;
    }
    bool start_object(std::size_t)
    {
        // Depth 2 inside the outer array is a row. Deeper objects only raise the count, and a body
        // that is itself an object never sets m_inArray.
        if (++m_depth == 2 && m_inArray) m_row = Row::object();
        return true;
    }
    bool end_object()
    {
        // Compares the depth before lowering it, so that the brace closing a row is seen at 2, the
        // same depth at which the row was started.
        if (m_depth-- == 2 && m_inArray) m_each(m_row);
        return true;
    }
    bool start_array(std::size_t)
    {
        // Set only when the array is the outermost value; an array inside an object is already at
        // depth 2 or more.
        if (++m_depth == 1) m_inArray = true;
        return true;
    }
    bool end_array()
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool add(Row value)
    {
        // m_row is null until the first row starts, and indexing a null value would turn it into
        // an object, hence the last condition. A key repeated within a row keeps its last value.
        if (m_depth == 2 && m_inArray && m_row.is_object()) m_row[m_key] = std::move(value);
        return true;
    }

    std::function<void(const Row&)> m_each;
    Row m_row;
    std::string m_key;
    int m_depth = 0;
    bool m_inArray = false;
};

// Each row of every page of a read. The reads here select no key, so no row is known twice.
void forEachRow(const supabase::UnreadRows& unread, const std::function<void(const Row&)>& each)
{
    for (const supabase::HttpReply& page : unread.pages) {
        // A new handler for each page, because the depth and the array flag have to start afresh
        // with each body.
        EachRow rows(each);
        Row::sax_parse(page.body.cbegin(), page.body.cend(), &rows);
    }
}

// The totals of each employee id, kept in the order the ids first came, in plain numbers until
// the rows are made.
class Totals {
public:
    // Counts finished sessions only: without an employee, an end or readable times, the row adds
    // neither hours nor money. The checks come before of(), so a skipped row does not create an
    // employee.
    void addSession(const Row& row)
    {
        if (!hasValue(row, "employee_id") || !hasValue(row, "end_ts")) return;
        const auto hours = hoursOf(row, "start_ts", "end_ts");
        if (!hours) return;
        Employee& total = of(row["employee_id"]);
        total.hours += *hours;
        ++total.sessions;
        total.money += numberOf(row, "money_spent").value_or(0);
    }

    // Office hours go into the same total as session hours, but are counted separately. A 6 hour
    // session and 1.5 hours of office work give 7.5 total hours, one session and one office entry.
    void addOffice(const Row& row)
    {
        if (!hasValue(row, "employee_id")) return;
        const auto hours = hoursOf(row, "start_ts", "stop_ts");
        if (!hours) return;
        Employee& total = of(row["employee_id"]);
        total.hours += *hours;
        ++total.office;
    }

    // Drive time has its own sum and is not part of the total hours. A row without a time adds
    // zero but still creates the employee.
    void addDrive(const Row& row)
    {
        if (hasValue(row, "employee_id")) of(row["employee_id"]).drive += numberOf(row, "time").value_or(0);
    }

    // The rows shown: names from the profiles, which also add every employee without entries.
    std::vector<Row> rowsNamedBy(const Row& profiles)
    {
        // Must run after all entries have been added, since it appends the employees that have
        // none. Entries for B and then A, with profiles A, B and C, give the rows B, A, C.
        std::unordered_map<std::string, QString> names;
        for (const Row& profile : asArray(profiles)) {
            const std::string id = hasValue(profile, "id") ? idText(profile["id"]) : std::string();
            names[id] = personName(profile);
            if (!m_index.contains(id)) add(id);
        }
        std::vector<Row> rows;
        rows.reserve(m_employees.size());
        for (const Employee& total : m_employees) {
            // An id found in the entries but not in the profiles keeps its row and its sums under
            // the "Unknown" name.
            const auto name = names.find(total.id);
            rows.push_back(Row{{"employee_id", total.id},
                               {"full_name", toStd(name == names.end() ? kUnknown : name->second)},
                               {"total_hours", total.hours},
                               {"session_count", total.sessions},
                               {"office_count", total.office},
                               {"drive_time", total.drive},
                               {"money_spent_total", total.money}});
        }
        return rows;
    }

private:
    struct Employee {
        std::string id;
        double hours = 0;
        int sessions = 0;
        int office = 0;
        double drive = 0;
        double money = 0;
    };

    // Finds the sums of an employee or starts them at zero. The reference is good only until the
    // next new employee, because the vector may then move its elements.
    Employee& of(const Row& employeeId)
    {
        std::string id = idText(employeeId);
        const auto found = m_index.find(id);
        return found != m_index.end() ? m_employees[found->second] : add(std::move(id));
    }

    Employee& add(std::string id)
    {
        // The index is recorded before the element is appended, while size() is still its future
        // position: the third employee gets 2. The id is also copied here before the next line
        // moves it away.
        m_index.emplace(id, m_employees.size());
        return m_employees.emplace_back(Employee{std::move(id)});
    }

    // Holds positions and not pointers, which would dangle when m_employees grows.
    std::unordered_map<std::string, std::size_t> m_index;
    std::vector<Employee> m_employees;
};

}  // namespace

// The widgets and the range have to be ready before the load at the end: _loadTotals redraws
// before it first waits, and returns at once when the range is invalid.
EmployeeHourTotalsScreen::EmployeeHourTotalsScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("employeeHourTotalsScreen"));
    setTitle(QStringLiteral("Employee Hour Totals"));
    connect(addAction(teqIcon(IconName::Receipt), QStringLiteral("Payroll Summary"),
                      QStringLiteral("payrollSummaryButton")),
            &QToolButton::clicked, this, [this] {
                // The range is read at the moment of the click, so the payroll page opens with the
                // dates currently chosen here.
                navigator().push(new PayrollSummaryScreen({_rangeStart.date(), _rangeEnd.date()}));
            });

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    _rangeButton = newDateRangeButton();
    connect(_rangeButton, &QPushButton::clicked, this,
            [this] { launch(_pickDateRange(), QStringLiteral("Picking the totals range")); });
    column->addWidget(_rangeButton, 0, Qt::AlignLeft);

    _pages = new QStackedWidget;
    _pages->insertWidget(SpinnerPage, Spinner::centered());
    _model = new RowTableModel(totalsColumns(), this);
    auto* table = new RowTableView;
    table->setObjectName(QStringLiteral("hourTotalsTable"));
    table->setAccessibleName(QStringLiteral("Employee Hour Totals"));
    addTableReportMenu(
        this, [table] { return table; },
        [this] {
            return TableReport{QStringLiteral("Employee Hour Totals"),
                               QStringLiteral("Range: ") + formatYMd(_rangeStart.date()) + QStringLiteral(" - ")
                                   + formatYMd(_rangeEnd.date()),
                               {}};
        });
    table->setRowModel(_model);
    table->verticalHeader()->setDefaultSectionSize(28);
    _pages->insertWidget(TablePage, table);
    _message = new QLabel;
    _message->setObjectName(QStringLiteral("hourTotalsMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _pages->insertWidget(MessagePage, _message);
    column->addWidget(_pages, 1);
    setBody(body);

    const QDate today = Clock::today();
    // Six days back plus today makes seven whole days: on the 15th the range runs from the 9th to
    // the 15th.
    _rangeStart = QDateTime(today.addDays(-6), QTime(0, 0));
    _rangeEnd = QDateTime(today, QTime(23, 59, 59));
    launch(_loadTotals(), QStringLiteral("Loading employee hour totals"));
}

// Does the same sums as _fetchTotals, but from rows already parsed into arrays. Profiles again
// come last.
std::vector<Row> EmployeeHourTotalsScreen::_aggregate(const Row& sessions, const Row& office, const Row& drive,
                                                      const Row& profiles)
{
    Totals totals;
    for (const Row& row : asArray(sessions)) totals.addSession(row);
    for (const Row& row : asArray(office)) totals.addOffice(row);
    for (const Row& row : asArray(drive)) totals.addDrive(row);
    return totals.rowsNamedBy(profiles);
}

// Loading is tested first, then an error or an empty model, and only then is the table shown. The
// error has to be tested apart from the row count, because a failed load leaves the earlier rows
// in the model.
void EmployeeHourTotalsScreen::_redraw()
{
    _rangeButton->setText(_rangeStart.isValid() && _rangeEnd.isValid()
                              ? QStringLiteral("Range: ") + formatYMd(_rangeStart.date()) + QStringLiteral(" - ")
                                    + formatYMd(_rangeEnd.date())
                              : QStringLiteral("Select Date Range"));
    if (_loading) return _pages->setCurrentIndex(SpinnerPage);
    if (_error || _model->size() == 0) {
        _message->setText(_error ? QStringLiteral("Error: ") + *_error
                                 : QStringLiteral("No data found for selected date range"));
        return _pages->setCurrentIndex(MessagePage);
    }
    _pages->setCurrentIndex(TablePage);
}

QCoro::Task<> EmployeeHourTotalsScreen::_loadTotals()
{
    if (!_rangeStart.isValid() || !_rangeEnd.isValid()) co_return;
    QPointer self(this);
    // Each load remembers its own number. If load 2 starts while load 1 is waiting, the late
    // answer of load 1 finds _loadSerial at 2 and is dropped, so it can neither replace the newer
    // rows nor end the spinner early.
    const quint64 serial = ++_loadSerial;
    _loading = true;
    _redraw();
    // Results stay in locals until the check below, so a superseded load changes nothing on the
    // screen.
    std::vector<Row> rows;
    std::optional<QString> error;
    try {
        rows = co_await _fetchTotals(_rangeStart, _rangeEnd);
    } catch (const std::exception& failure) {
        error = errorText(failure);
    }
    if (!self || serial != _loadSerial) co_return;
    // Assigned in both cases, so that a success also clears the error of an earlier load.
    _error = error;
    if (!error) _model->setRows(std::move(rows));
    _loading = false;
    _redraw();
}

QCoro::Task<std::vector<Row>> EmployeeHourTotalsScreen::_fetchTotals(QDateTime rangeStart, QDateTime rangeEnd)
{
    // An entry counts in the range its start falls in, however late it ends, so that the totals
    // of consecutive ranges add up to those of the range covering them.
    const QString start = toIsoText(rangeStart);
    // The midnight after the last day, used as an exclusive limit. A range of the 1st to the 7th
    // takes starts before the 8th at 00:00, which includes one in the last second of the 7th.
    const QString afterEnd = toIsoText(QDateTime(rangeEnd.date().addDays(1), QTime(0, 0)));
    const QString startDay = start.section(QLatin1Char('T'), 0, 0);
    const QString endDay = formatIsoDate(rangeEnd.date());
    // All four at once, so that a distant backend costs one round trip instead of four; the
    // answers are summed in turn as they are read, row by row, and then let go.
    auto sessions = supabase()
                        .from(QStringLiteral("time_entries"))
                        .select(QStringLiteral("employee_id, start_ts, end_ts, money_spent"))
                        .gte(QStringLiteral("start_ts"), start)
                        .lt(QStringLiteral("start_ts"), afterEnd)
                        .executeUnread();
    auto office = supabase()
                      .from(QStringLiteral("officework_entries"))
                      .select(QStringLiteral("employee_id, start_ts, stop_ts"))
                      .gte(QStringLiteral("start_ts"), start)
                      .lt(QStringLiteral("start_ts"), afterEnd)
                      .executeUnread();
    // Drive entries are chosen by their date field, so both end days are included, unlike the
    // exclusive limit on start times above.
    auto drive = supabase()
                     .from(QStringLiteral("drive_time_entries"))
                     .select(QStringLiteral("employee_id, time"))
                     .gte(QStringLiteral("date"), startDay)
                     .lte(QStringLiteral("date"), endDay)
                     .executeUnread();
    auto profiles =
        supabase().from(QStringLiteral("profiles")).select(QStringLiteral("id, full_name, username")).executeUnread();
    // The sums are local, so if a read throws they are discarded and the caller shows the error
    // instead of partial totals.
    Totals totals;
    // Each answer exists only as a temporary of its statement, so its text is freed before the
    // next one is summed.
    forEachRow(co_await std::move(sessions), [&totals](const Row& row) { totals.addSession(row); });
    forEachRow(co_await std::move(office), [&totals](const Row& row) { totals.addOffice(row); });
    forEachRow(co_await std::move(drive), [&totals](const Row& row) { totals.addDrive(row); });
    // Profiles are awaited last because rowsNamedBy needs the finished sums.
    co_return totals.rowsNamedBy(supabase::QueryBuilder::rowsOf(co_await std::move(profiles)));
}

QList<RowColumn> EmployeeHourTotalsScreen::columns()
{
    return totalsColumns();
}

// Leaving the picker without a choice keeps the range and the totals as they are. A choice may
// arrive while a load is running; the serial number in _loadTotals settles which result counts.
QCoro::Task<> EmployeeHourTotalsScreen::_pickDateRange()
{
    QPointer self(this);
    std::optional<DateRange> current;
    if (_rangeStart.isValid() && _rangeEnd.isValid()) current = DateRange{_rangeStart.date(), _rangeEnd.date()};
    const auto picked = co_await pickDateRange(this, current, QDate(2020, 1, 1), Clock::today(),
                                               QStringLiteral("Select Date Range"), QStringLiteral("Apply"));
    if (!self || !picked) co_return;
    // Widened to whole days as in the constructor, so picking the same day twice covers all of
    // that day.
    _rangeStart = QDateTime(picked->start, QTime(0, 0));
    _rangeEnd = QDateTime(picked->end, QTime(23, 59, 59));
    _redraw();
    co_await _loadTotals();
}

}  // namespace teq
