// The "History" section of the three details popups, against the test server: the changes are
// made by real accounts over HTTP, the popups are opened by a supervisor and read as shown.

#include "screen_fixture.h"
#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/entry_history_section.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/teq_badge_button.h"
#include "myWidgets/text_field.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QLabel>
#include <QPlainTextEdit>

using namespace teq;
using namespace teq::test;

// Makes entries and changes over HTTP, opens the details popup for them and compares the text of
// its history section with the expected lines. addEntryAs and changeAs write as a chosen account.
// openPopup then reads the row back and launches the popup, loadedHistory waits until the section
// has its data, and shownChanges and statusText turn the labels into plain strings. Accounts,
// client, service and office work types are made once in initTestCase and shared, while a test
// that opens a popup adds an entry of its own.
Q_DECLARE_METATYPE(teq::EntryKind)
Q_DECLARE_METATYPE(Row)

namespace {

// U+202F is a narrow no-break space. An ordinary space before PM in an expected text would look
// the same but not compare equal.
const QString kPm = QStringLiteral("\u202FPM");
// Asks PostgREST to answer an insert with the stored rows; addEntryAs reads the new id from that
// answer.
const QList<QPair<QByteArray, QByteArray>> kRepresentation = {{"Prefer", "return=representation"}};

QString tableOf(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Session:
        return QStringLiteral("time_entries");
    case EntryKind::Officework:
        return QStringLiteral("officework_entries");
    case EntryKind::DriveTime:
        return QStringLiteral("drive_time_entries");
    }
    // Reached only by a value that no case names. The switch has no default, so a compiler can
    // warn when a new kind is not handled here.
    return {};
}

// Adds an entry in `author`'s name (the service key when none); answers its id.
QString addEntryAs(EntryKind kind, const Row& entry, const TestUser* author)
{
    const QByteArray body = QByteArray::fromStdString(entry.dump());
    const QString path = QStringLiteral("/rest/v1/") + tableOf(kind);
    // Without an author the entry goes in with the service key, and the history then names its
    // creator "Unknown".
    const auto added = author ? request("POST", path, body, author->accessToken, kRepresentation)
                              : serviceRequest("POST", path, body, kRepresentation);
    // This function returns a value, so the QVERIFY macros, which leave with a plain return, do
    // not compile here. qFatal ends the whole run instead.
    if (added.status != 201) qFatal("adding failed: %d %s", added.status, added.body.constData());
    // The answer is an array even for a single inserted row, hence the element 0.
    return fromStd(added.json().at(0).at("id").get<std::string>());
}

// Patches one row under the author's own token, so it does not matter who is signed in to the app.
// A failed check returns from this function only, not from the calling test; the tests wrap the
// call in STEP.
void changeAs(EntryKind kind, const QString& id, const Row& changes, const TestUser& author)
{
    const auto changed = request("PATCH", QStringLiteral("/rest/v1/") + tableOf(kind) + QStringLiteral("?id=eq.") + id,
                                 QByteArray::fromStdString(changes.dump()), author.accessToken);
    // No Prefer header is sent here, so a successful patch answers 204 with an empty body, unlike
    // the 201 with rows in addEntryAs.
    QVERIFY2(changed.status == 204, changed.body.constData());
}

// The row is taken by value because a coroutine keeps its parameters in its own frame: the entry
// then lives as long as the popup is awaited, even after openPopup has returned. Only the session
// popup is given the badge.
QCoro::Task<> runPopup(EntryKind kind, Row entry, int badge)
{
    switch (kind) {
    case EntryKind::Session:
        co_await EntryDetailsPopup::showAndWait(nullptr, std::move(entry), badge);
        break;
    case EntryKind::Officework:
        co_await OfficeworkEntryDetailsPopup::present(nullptr, std::move(entry));
        break;
    case EntryKind::DriveTime:
        co_await DriveTimeEntryDetailsPopup::present(nullptr, std::move(entry));
        break;
    }
}

// Reads the entry as it is now stored and opens its popup. Answers nullptr when no fitting dialog
// becomes visible in time.
QDialog* openPopup(EntryKind kind, const QString& id, int badge)
{
    // A session's row carries the names of employee, client and service as nested objects; the
    // other kinds are read as plain rows. Both texts end in "&" so that the id filter can follow
    // directly.
    const QString shape = kind == EntryKind::Session
                              ? QStringLiteral("select=*,employee:profiles(id,full_name),client:clients(id,full_name),"
                                               "service:services(id,name)&")
                              : QStringLiteral("select=*&");
    const Row entry = serviceRows(tableOf(kind), shape + QStringLiteral("id=eq.") + id).at(0);
    // Launched rather than awaited, since the test has to go on working with the popup while it is
    // open.
    launch(runPopup(kind, entry, badge), QStringLiteral("test popup"));
    QDialog* popup = nullptr;
    waitUntil([&] {
        // The launched coroutine hands out no pointer, so the popup is looked for among the
        // top-level windows. Closed dialogs that still exist are skipped by the visibility check,
        // and other dialogs by the lack of a history section. With two matches the last one wins,
        // so earlier popups must be closed first, as cleanup does.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog && dialog->isVisible() && dialog->findChild<EntryHistorySection*>()) popup = dialog;
        }
        return popup != nullptr;
    });
    return popup;
}

// Accepts a null popup so that it can be wrapped around openPopup. No popup, no section and a
// section that does not finish loading all give nullptr, which callers check once.
EntryHistorySection* loadedHistory(QDialog* popup)
{
    auto* section = popup ? popup->findChild<EntryHistorySection*>() : nullptr;
    if (!section || !waitUntil([&] { return section->isLoaded(); })) return nullptr;
    return section;
}

// Each change as "<who>: <line> / <line>", newest first; the time of each must be now.
QStringList shownChanges(EntryHistorySection* section)
{
    // The second text covers a minute that turned between the change and this reading: a change
    // made at 10:04:58 and read at 10:05:03 still counts as now.
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList nowTexts = {formatYMdJm(now), formatYMdJm(now.addSecs(-60))};
    QStringList changes;
    // The items come in the order findChildren meets them in the object tree, not by their
    // position on screen, and the tests compare that order.
    for (QWidget* item : section->findChildren<QWidget*>(QStringLiteral("historyItem"))) {
        const QString header = item->findChild<QLabel*>(QStringLiteral("historyHeader"))->text();
        // The header reads "<time> · <who>". Part 0 is the time; everything from part 1 on is
        // kept, even if it contains the separator again.
        const QString when = header.section(QStringLiteral(" · "), 0, 0);
        if (!nowTexts.contains(when)) qWarning() << "changed at" << when << "not" << nowTexts;
        QStringList lines;
        for (QLabel* line : item->findChildren<QLabel*>(QStringLiteral("historyLine"))) lines << line->text();
        // A fitting time is left out, so the expected lines need no clock value. Any other time is
        // put in front as "(at ...)", which makes the comparison fail and shows the odd time in
        // its message.
        changes << (nowTexts.contains(when) ? QString() : QStringLiteral("(at ") + when + QStringLiteral(") "))
                       + header.section(QStringLiteral(" · "), 1) + QStringLiteral(": ")
                       + lines.join(QStringLiteral(" / "));
    }
    return changes;
}

// The visibility is asked relative to the section, so the answer does not depend on the popup
// itself being on screen. A hidden status reads as an empty text, whatever its label still holds.
QString statusText(EntryHistorySection* section)
{
    auto* status = section->findChild<QLabel*>(QStringLiteral("historyStatus"));
    return status->isVisibleTo(section) ? status->text() : QString();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of its "_data" partner. As Q_OBJECT stands in a .cpp file, the .moc include at the end is needed
// to link.
class EntryHistoryTest : public QObject {
    Q_OBJECT

private:
    // Part of each account, client, service and type name made here, so that they do not collide
    // with others on the same server. The expected texts are put together with it too.
    QString m_suffix;
    TestUser m_employee;  // level 2, known by username only
    TestUser m_supervisor;  // level 3, with a full name
    QString m_supervisorName;
    qint64 m_client = 0;
    QString m_clientName;
    qint64 m_service = 0;
    // The type a fresh office work entry starts with; m_calls is the one it is changed to.
    qint64 m_filing = 0;
    qint64 m_calls = 0;

    // A fresh entry of `kind` for the employee, as a person enters it.
    Row freshEntry(EntryKind kind) const
    {
        const std::string employee = toStd(m_employee.id);
        // These values are the old side of the expected history lines, for example 15:05 in
        // "Start: 3/7/2025 3:05 PM". Changing one here means changing those lines, and also the
        // rows that save the same values again.
        switch (kind) {
        case EntryKind::Session:
            return {{"employee_id", employee},
                    {"client", m_client},
                    {"service", m_service},
                    {"start_ts", "2025-03-07T15:05:00"},
                    {"end_ts", "2025-03-07T16:00:00"},
                    {"note", nullptr}};
        case EntryKind::Officework:
            // Left without a stop time, so that the first change can fill it in and show "Stop: —
            // → ...".
            return {{"employee_id", employee},           {"officework_type", m_filing}, {"relevant_client", nullptr},
                    {"start_ts", "2025-03-07T15:05:00"}, {"stop_ts", nullptr},          {"note", "Filed forms"}};
        case EntryKind::DriveTime:
            // Drive time is stored in decimal hours: 1.5 shows as "1 h 30 m".
            return {{"employee_id", employee}, {"date", "2025-03-07"}, {"time", 1.5}, {"note", nullptr}};
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // Lets the enum travel through the void pointers and QVariants of the test data table
        // under its type name.
        qRegisterMetaType<EntryKind>();
        m_suffix = uniqueSuffix();
        m_employee = createUser(2, QStringLiteral("historian_") + m_suffix);
        m_supervisor = createUser(3, QStringLiteral("overseer_") + m_suffix);
        m_supervisorName = QStringLiteral("Sue Visor ") + m_suffix;
        // Without a full name the history has to fall back on the username; the supervisor, who
        // has both, is shown by full name.
        nameProfile(m_employee.id, nullptr, toStd(QStringLiteral("historian_") + m_suffix));
        nameProfile(m_supervisor.id, toStd(m_supervisorName), toStd(QStringLiteral("overseer_") + m_suffix));
        m_clientName = QStringLiteral("Cleo History ") + m_suffix;
        m_client = makeClient(m_clientName);
        m_service = makeService(QStringLiteral("H") + m_suffix, QStringLiteral("History Service ") + m_suffix);
        // Client and service are linked, and the client assigned to the employee, before any
        // session is entered. Both calls need the ids made just above.
        allowService(m_client, m_service);
        assignClient(m_employee.id, m_client);
        m_filing = makeOfficeworkType(QStringLiteral("Filing ") + m_suffix);
        m_calls = makeOfficeworkType(QStringLiteral("Phone Calls ") + m_suffix);
        signIn(m_supervisor);
    }

    void cleanup()
    {
        // A popup left open would be found by the next openPopup. The short wait lets the rejected
        // dialogs finish closing before the supervisor is signed in again, as one test leaves the
        // employee signed in.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        QTest::qWait(50);
        signIn(m_supervisor);
    }

    // When a change was made arrives with the database's zone offset and shows in local time
    // (the tests run in Chicago); text without an offset is local already.
    void changeTimesInLocalTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("local");
        // Chicago is six hours behind UTC in winter, so 03:05 on January 1 becomes 21:05 on
        // December 31 of the year before. The microseconds .123456 are cut to 123 ms.
        QTest::newRow("UTC with microseconds")
            << "2027-01-01T03:05:45.123456+00:00" << QDateTime(QDate(2026, 12, 31), QTime(21, 5, 45, 123));
        QTest::newRow("Z") << "2027-01-01T03:05:45Z" << QDateTime(QDate(2026, 12, 31), QTime(21, 5, 45));
        // 03:05:45 at +05:30 is 21:35:45 UTC on the day before, thus 15:35:45 in Chicago. A blank
        // stands where the other rows have a T.
        QTest::newRow("half-hour offset")
            << "2027-01-01 03:05:45+05:30" << QDateTime(QDate(2026, 12, 31), QTime(15, 35, 45));
        // Noon at -04 is 16:00 UTC; summer time in Chicago is five hours behind, which gives
        // 11:00.
        QTest::newRow("summer, short offset") << "2025-07-04T12:00:00-04" << QDateTime(QDate(2025, 7, 4), QTime(11, 0));
        QTest::newRow("no offset") << "2025-03-07T15:05:00" << QDateTime(QDate(2025, 3, 7), QTime(15, 5));
        QTest::newRow("a date alone") << "2025-03-07" << QDateTime(QDate(2025, 3, 7), QTime(0, 0));
    }

    void changeTimesInLocalTime()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, local);
        const QDateTime moment = localMomentOf(text);
        // Date and time are compared separately because two QDateTimes are equal when they mean
        // the same instant: a moment left in UTC would pass a direct comparison while showing the
        // wrong clock time.
        QCOMPARE(moment.date(), local.date());
        QCOMPARE(moment.time(), local.time());
    }

    // Entered, changed by its employee, then by a supervisor (drive time: only its employee may
    // change it); the supervisor's popup lists the changes newest first, field by field.
    void historyOfAnEntryEditedTwice_data()
    {
        QTest::addColumn<EntryKind>("kind");
        QTest::addColumn<bool>("enteredByEmployee");  // else with the service key: no author
        QTest::addColumn<Row>("firstChange");  // by the employee
        QTest::addColumn<Row>("secondChange");
        QTest::addColumn<bool>("secondBySupervisor");
        QTest::addColumn<QStringList>("expected");  // {who} stands for the employee's username
        // The new start falls on the same day, so only its time is repeated after the arrow. The
        // fresh entry has no money_spent, and its old value shows as $0.00.
        QTest::newRow("session") << EntryKind::Session << false << Row{{"note", "Picked up at school"}}
                                 << Row{{"start_ts", "2025-03-07T15:20:00"}, {"money_spent", 12.5}} << true
                                 << QStringList{"{supervisor}: Start: 3/7/2025 3:05" + kPm + " → 3:20" + kPm
                                                    + " / Money Spent: $0.00 → $12.50",
                                                "{who}: Note: — → Picked up at school", "Unknown: Entered"};
        // Here the start moves to another day, so the new side carries its date as well. The
        // emptied note shows the same dash as a missing one. The fields appear in the order of
        // these lines, not in that of the change sent.
        QTest::newRow("office work")
            << EntryKind::Officework << true << Row{{"stop_ts", "2025-03-07T17:45:00"}}
            << Row{{"officework_type", "{calls}"},
                   {"relevant_client", "{client}"},
                   {"start_ts", "2025-03-08T08:00:00"},
                   {"note", ""}}
            << true
            << QStringList{"{supervisor}: Officework Type: {filing} → {callsName} / Client: — → {clientName}"
                           " / Start: 3/7/2025 3:05"
                               + kPm + " → 3/8/2025 8:00\u202FAM / Note: Filed forms → —",
                           "{who}: Stop: — → 3/7/2025 5:45" + kPm, "{who}: Entered"};
        // Both changes are the employee's own. The date was changed last and so stands first; 2.0
        // hours read "2 h 00 m", with two digits for the minutes.
        QTest::newRow("drive time") << EntryKind::DriveTime << true << Row{{"time", 2.0}, {"note", "Long way round"}}
                                    << Row{{"date", "2025-03-08"}} << false
                                    << QStringList{"{who}: Date: 3/7/2025 → 3/8/2025",
                                                   "{who}: Drive Time: 1 h 30 m → 2 h 00 m / Note: — → Long way round",
                                                   "{who}: Entered"};
    }

    void historyOfAnEntryEditedTwice()
    {
        QFETCH(EntryKind, kind);
        QFETCH(bool, enteredByEmployee);
        QFETCH(Row, firstChange);
        QFETCH(Row, secondChange);
        QFETCH(bool, secondBySupervisor);
        QFETCH(QStringList, expected);
        // Ids are known only now.
        for (auto& [key, value] : secondChange.items()) {
            // items() gives references, so this changes secondChange itself, the copy QFETCH made
            // for this row. The placeholder text becomes a number, as freshEntry sends its ids.
            if (value == "{calls}") value = m_calls;
            if (value == "{client}") value = m_client;
        }
        const QString username = QStringLiteral("historian_") + m_suffix;
        for (QString& line : expected) {
            line.replace(QStringLiteral("{supervisor}"), m_supervisorName)
                .replace(QStringLiteral("{who}"), username)
                .replace(QStringLiteral("{filing}"), QStringLiteral("Filing ") + m_suffix)
                .replace(QStringLiteral("{callsName}"), QStringLiteral("Phone Calls ") + m_suffix)
                .replace(QStringLiteral("{clientName}"), m_clientName);
        }

        // The history is ordered by when things happened, so the insert and the two changes must
        // run one after the other in this order.
        const QString id = addEntryAs(kind, freshEntry(kind), enteredByEmployee ? &m_employee : nullptr);
        STEP(changeAs(kind, id, firstChange, m_employee));
        STEP(changeAs(kind, id, secondChange, secondBySupervisor ? m_supervisor : m_employee));

        QDialog* popup = openPopup(kind, id, 3);
        EntryHistorySection* history = loadedHistory(popup);
        QVERIFY(history);
        QVERIFY(history->isVisibleTo(popup));
        QCOMPARE(history->findChild<QLabel*>(QStringLiteral("historyTitle"))->text(), QStringLiteral("History"));
        QCOMPARE(statusText(history), QString());
        QCOMPARE(shownChanges(history), expected);
        // Each data row gets a picture of its own: "office work" becomes history_office_work.
        saveScreenshot(QStringLiteral("history_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'),
                       popup);
    }

    // An entry never changed (or saved again with the same values) says so, below its creation.
    void anEntryNeverChanged_data()
    {
        QTest::addColumn<EntryKind>("kind");
        QTest::addColumn<Row>("sameValues");  // saved again unchanged, or none
        // Row() is a null JSON value and means that nothing is saved a second time.
        QTest::newRow("session") << EntryKind::Session << Row();
        QTest::newRow("session saved unchanged") << EntryKind::Session << Row{{"start_ts", "2025-03-07T15:05:00"}};
        QTest::newRow("office work") << EntryKind::Officework << Row();
        QTest::newRow("office work saved unchanged") << EntryKind::Officework << Row{{"stop_ts", nullptr}};
        // The stored note is null and an empty text is saved over it. As both mean "no note", this
        // must not appear as a change.
        QTest::newRow("drive time saved unchanged") << EntryKind::DriveTime << Row{{"time", 1.5}, {"note", ""}};
    }

    void anEntryNeverChanged()
    {
        QFETCH(EntryKind, kind);
        QFETCH(Row, sameValues);
        const QString id = addEntryAs(kind, freshEntry(kind), &m_employee);
        if (!sameValues.is_null()) STEP(changeAs(kind, id, sameValues, m_employee));

        EntryHistorySection* history = loadedHistory(openPopup(kind, id, 3));
        QVERIFY(history);
        QCOMPARE(statusText(history), QStringLiteral("No changes since it was entered"));
        QCOMPARE(shownChanges(history),
                 QStringList{QStringLiteral("historian_") + m_suffix + QStringLiteral(": Entered")});
    }

    // Below level 3 the popups show no history at all, not even an empty one.
    void hiddenFromThoseWhoMayNotReadIt_data()
    {
        QTest::addColumn<EntryKind>("kind");
        QTest::newRow("session") << EntryKind::Session;
        QTest::newRow("office work") << EntryKind::Officework;
        QTest::newRow("drive time") << EntryKind::DriveTime;
    }

    void hiddenFromThoseWhoMayNotReadIt()
    {
        QFETCH(EntryKind, kind);
        const QString id = addEntryAs(kind, freshEntry(kind), &m_employee);
        // Something is changed first, so that there is a history to hide; an untouched entry would
        // prove less.
        STEP(changeAs(kind, id, Row{{"note", "changed"}}, m_employee));
        signIn(m_employee);
        QDialog* popup = openPopup(kind, id, 2);
        EntryHistorySection* history = loadedHistory(popup);
        // The section exists and reports itself loaded here too, so the wait ends although nothing
        // is to be shown. The extra 100 ms give items that arrive late a chance to appear and be
        // caught.
        QVERIFY(history);
        QTest::qWait(100);
        QVERIFY(!history->isVisibleTo(popup));
        QVERIFY(history->findChildren<QWidget*>(QStringLiteral("historyItem")).isEmpty());
    }

    // A supervisor's edit through the popup shows at the top of its history at once.
    void anEditThroughThePopupJoinsItsHistory()
    {
        // A day of its own: the form refuses a session overlapping the employee's others.
        Row session = freshEntry(EntryKind::Session);
        session["start_ts"] = "2025-03-11T10:00:00";
        session["end_ts"] = "2025-03-11T11:00:00";
        const QString id = addEntryAs(EntryKind::Session, session, &m_employee);
        QDialog* popup = openPopup(EntryKind::Session, id, 3);
        EntryHistorySection* history = loadedHistory(popup);
        QVERIFY(history);
        QCOMPARE(statusText(history), QStringLiteral("No changes since it was entered"));

        click(popup->findChild<TeqBadgeButton*>(QStringLiteral("editButton"))->button());
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        // The form fills itself after it has opened, so typing starts only when its loading is
        // over.
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        auto* note = form->findChild<TextField*>(QStringLiteral("noteField_0"));
        // The ending _0 stands for the first service block. Selecting everything first makes the
        // typed text replace the note instead of joining it.
        note->plainTextEdit()->selectAll();
        QTest::keyClicks(note->plainTextEdit(), QStringLiteral("Picked up at school"));
        clickChild(form, QStringLiteral("saveButton"));

        const QStringList expected = {m_supervisorName + QStringLiteral(": Note: — → Picked up at school"),
                                      QStringLiteral("historian_") + m_suffix + QStringLiteral(": Entered")};
        // The section reloads some time after the save, so the whole list is polled until it fits.
        // Asking isLoaded first avoids reading it in the middle of a reload.
        QVERIFY2(waitUntil([&] { return history->isLoaded() && shownChanges(history) == expected; }),
                 qPrintable(shownChanges(history).join(QStringLiteral(" | "))));
        QCOMPARE(statusText(history), QString());
    }
};

TEQ_TEST_MAIN(EntryHistoryTest)
#include "test_entry_history.moc"
