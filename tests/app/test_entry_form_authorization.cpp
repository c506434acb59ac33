// The line under each block of the service entry form that tells what the block does to the
// client's current authorization of its service, against the test server with a pinned clock.

#include "screen_fixture.h"
#include "myWidgets/entry_form.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QLabel>

using namespace teq;
using namespace teq::test;

namespace {

// A Friday; the authorization runs from Feb 1 to Mar 31, 2025, so 24 whole days (24/7 weeks) are left.
const QDateTime kNow(QDate(2025, 3, 7), QTime(10, 0));

// State shared by a test and the coroutine that awaits the form's answer. Both hold it through a
// shared_ptr, so it outlives whichever finishes first, and the QPointer turns null once the form
// is destroyed.
struct OpenForm {
    QPointer<EntryForm> form;
    std::optional<Row> result;
    bool closed = false;
};

// The parameters are taken by value because they must live in the coroutine frame: after the first
// suspension the caller's arguments may be gone.
QCoro::Task<> runForm(std::shared_ptr<OpenForm> open, std::optional<Row> entry)
{
    // The third argument is true for a new entry and false for an edit. Reading entry next to
    // std::move(entry) works in either evaluation order, since a moved-from optional that had a
    // value still reports one.
    open->result = co_await EntryForm::ask(nullptr, std::move(entry), !entry);
    // Set last, so a test that has seen closed can read result at once.
    open->closed = true;
}

QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

// The block's line and warning as shown; empty when hidden.
QString shownText(EntryForm* form, const QString& name)
{
    // A label can keep its old text while hidden, so the text counts only when the label is
    // visible relative to the form. A name that matches no label gives an empty string as well.
    auto* label = form->findChild<QLabel*>(name);
    return label && label->isVisibleTo(form) ? label->text() : QString();
}

}  // namespace

// The client, services, authorizations and sessions are created once in initTestCase and shared by
// the tests, so the expected figures start from 20 approved hours less 5 used, which leaves 15.
// Each test opens its own form, and cleanup closes what it leaves open.
class TestEntryFormAuthorization : public QObject {
    Q_OBJECT

    TestUser m_user;
    qint64 m_client = 0;
    qint64 m_service = 0;
    qint64 m_unauthorizedService = 0;
    QString m_clientName;
    QString m_serviceName;
    QString m_unauthorizedServiceName;
    QString m_paNumber;
    // Id of the stored 5 hour session inside the authorization period; editedSessionCountsOnce
    // needs it to open that same session for editing.
    QString m_storedSession;

    // Opens the form for a new entry, or for editing when an entry is given, and returns while the
    // form is still open. The form pointer stays null if no dialog appeared, so callers check it
    // before use.
    std::shared_ptr<OpenForm> openForm(std::optional<Row> entry = std::nullopt)
    {
        auto open = std::make_shared<OpenForm>();
        launch(runForm(open, std::move(entry)), QStringLiteral("test form"));
        open->form = waitForDialog<EntryForm>();
        // The pickers are used right after this, so wait until the form has finished loading.
        if (open->form) waitUntil([&] { return !open->form->isLoading(); });
        return open;
    }

    // Chooses the client once, then gives block `index` its service and times.
    void fillBlock(EntryForm* form, int index, const QString& service, const QString& start, const QString& end)
    {
        const QString suffix = QStringLiteral("_") + QString::number(index);
        // Block 0 is not added here, and each higher index adds one block, so blocks must be
        // filled in order and each index only once. The client is expected to be chosen already,
        // through newFormForTheClient.
        if (index > 0) click(form->findChild<QAbstractButton*>(QStringLiteral("addAnotherServiceButton")));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown") + suffix), service));
        STEP(
            pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("startEditButton") + suffix), at(start)));
        STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("endEditButton") + suffix), at(end)));
    }

    // Returns null when the dialog did not open; otherwise picks the client by name, which is why
    // the names carry a unique suffix.
    EntryForm* newFormForTheClient(const std::shared_ptr<OpenForm>& open)
    {
        EntryForm* form = open->form;
        if (!form) return nullptr;
        chooseInDropDown(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker")), m_clientName);
        return form;
    }

    QString line(const QString& rest) const { return QStringLiteral("PA ") + m_paNumber + QStringLiteral(": ") + rest; }

private slots:
    void initTestCase()
    {
        // Pinned before any data or form exists, because the hours per week in the expected texts
        // depend on the days left from this date.
        Clock::pin(kNow);
        m_user = createUser(1, QStringLiteral("paced"));
        const QString suffix = uniqueSuffix();
        m_clientName = QStringLiteral("Paced Client ") + suffix;
        m_serviceName = QStringLiteral("Paced Respite ") + suffix;
        m_unauthorizedServiceName = QStringLiteral("Paced Day Care ") + suffix;
        m_paNumber = QStringLiteral("PA-") + suffix;
        m_client = makeClient(m_clientName);
        m_service = makeService(QStringLiteral("P") + suffix, m_serviceName);
        m_unauthorizedService = makeService(QStringLiteral("Q") + suffix, m_unauthorizedServiceName);
        // Both services are allowed for the client, so that only the dates of their authorizations
        // set them apart in noCurrentAuthorization.
        allowService(m_client, m_service);
        allowService(m_client, m_unauthorizedService);
        assignClient(m_user.id, m_client);
        insertRows(QStringLiteral("client_services"), Row{{"client_id", m_client},
                                                          {"service_id", m_service},
                                                          {"pa_number", toStd(m_paNumber)},
                                                          {"approved_hours", 20},
                                                          {"auth_start", "2025-02-01"},
                                                          {"auth_stop", "2025-03-31"}});
        // The other service's only authorization is over.
        insertRows(QStringLiteral("client_services"), Row{{"client_id", m_client},
                                                          {"service_id", m_unauthorizedService},
                                                          {"pa_number", toStd(m_paNumber + QStringLiteral("-OLD"))},
                                                          {"approved_hours", 20},
                                                          {"auth_start", "2025-01-01"},
                                                          {"auth_stop", "2025-01-31"}});
        // 5 hours used already; a session before the period does not count.
        m_storedSession = addSession(m_user.id, m_client, m_service, QStringLiteral("2025-03-03T09:00:00"),
                                     QStringLiteral("2025-03-03T14:00:00"));
        // Ten hours on Jan 20, before the Feb 1 start. If they were counted, the forms would show
        // 5.00 hrs left instead of 15.00.
        addSession(m_user.id, m_client, m_service, QStringLiteral("2025-01-20T09:00:00"),
                   QStringLiteral("2025-01-20T19:00:00"));
        signIn(m_user);
    }

    void cleanupTestCase() { Clock::unpin(); }

    void cleanup()
    {
        // A test that stops early leaves its dialog open, and the next waitForDialog could then
        // pick up the old form.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget) && widget->isVisible()) qobject_cast<QDialog*>(widget)->reject();
        // Runs the event loop briefly so that rejected dialogs and the coroutines awaiting them
        // can finish before the next test.
        QTest::qWait(50);
    }

    void oneBlock()
    {
        auto open = openForm();
        EntryForm* form = newFormForTheClient(open);
        QVERIFY(form);
        // Not before the block has its service and both times.
        QVERIFY(shownText(form, QStringLiteral("authorizationLine_0")).isEmpty());
        STEP(fillBlock(form, 0, m_serviceName, QStringLiteral("2025-03-06T09:00:00"),
                       QStringLiteral("2025-03-06T11:00:00")));
        // 20 approved less 5 used leaves 15; less this block's 2 leaves 13; 13 / (24/7) = 3.79
        // hours a week.
        const QString expected = line(QStringLiteral("15.00 hrs left until Mar 31, 2025. This block uses 2.00 hrs; "
                                                     "13.00 hrs remain, 3.79 hrs/week would use them."));
        QVERIFY2(waitUntil([&] { return shownText(form, QStringLiteral("authorizationLine_0")) == expected; }),
                 qPrintable(shownText(form, QStringLiteral("authorizationLine_0"))));
        QVERIFY(shownText(form, QStringLiteral("authorizationWarning_0")).isEmpty());
        saveScreenshot(QStringLiteral("entry_form_authorization_line"), form);
    }

    // Each block's line counts the other blocks of the form too.
    void twoBlocksOfTheSameAuthorization()
    {
        auto open = openForm();
        EntryForm* form = newFormForTheClient(open);
        QVERIFY(form);
        STEP(fillBlock(form, 0, m_serviceName, QStringLiteral("2025-03-06T09:00:00"),
                       QStringLiteral("2025-03-06T11:00:00")));
        STEP(fillBlock(form, 1, m_serviceName, QStringLiteral("2025-03-06T13:00:00"),
                       QStringLiteral("2025-03-06T16:00:00")));
        // 15 - 2 - 3 = 10 hours remain, and 10 / (24/7) = 2.92. Both lines share these totals and
        // differ only in which hours are the block's own and which belong to the others.
        const QString first = line(QStringLiteral("15.00 hrs left until Mar 31, 2025. This block uses 2.00 hrs; with "
                                                  "the form's other blocks (3.00 hrs) 10.00 hrs remain, 2.92 hrs/week "
                                                  "would use them."));
        const QString second = line(QStringLiteral("15.00 hrs left until Mar 31, 2025. This block uses 3.00 hrs; with "
                                                   "the form's other blocks (2.00 hrs) 10.00 hrs remain, 2.92 hrs/week "
                                                   "would use them."));
        QVERIFY2(waitUntil([&] { return shownText(form, QStringLiteral("authorizationLine_0")) == first; }),
                 qPrintable(shownText(form, QStringLiteral("authorizationLine_0"))));
        QCOMPARE(shownText(form, QStringLiteral("authorizationLine_1")), second);

        // Removing a block gives its hours back.
        click(form->findChild<QAbstractButton*>(QStringLiteral("removeBlockButton_1")));
        // With a single block left, the part about other blocks disappears and the figures return
        // to those of oneBlock.
        const QString alone = line(QStringLiteral("15.00 hrs left until Mar 31, 2025. This block uses 2.00 hrs; "
                                                  "13.00 hrs remain, 3.79 hrs/week would use them."));
        QVERIFY2(waitUntil([&] { return shownText(form, QStringLiteral("authorizationLine_0")) == alone; }),
                 qPrintable(shownText(form, QStringLiteral("authorizationLine_0"))));
    }

    // Beyond the approved amount the form warns, and still saves.
    void beyondTheApprovedAmount()
    {
        auto open = openForm();
        EntryForm* form = newFormForTheClient(open);
        QVERIFY(form);
        STEP(fillBlock(form, 0, m_serviceName, QStringLiteral("2025-03-05T08:00:00"),
                       QStringLiteral("2025-03-05T20:00:00")));
        STEP(fillBlock(form, 1, m_serviceName, QStringLiteral("2025-03-06T06:00:00"),
                       QStringLiteral("2025-03-06T10:00:00")));
        // The blocks take 12 + 4 = 16 hours of the 15 left, so 1 is over; counted from the start,
        // 5 + 16 = 21 against 20 approved.
        const QString warning = QStringLiteral("This form goes 1.00 hrs beyond the approved amount of 20.00 hrs.");
        QVERIFY2(waitUntil([&] { return shownText(form, QStringLiteral("authorizationWarning_1")) == warning; }),
                 qPrintable(shownText(form, QStringLiteral("authorizationWarning_1"))));
        // The excess belongs to the form as a whole, so the first block carries the same warning
        // although its 12 hours alone would fit.
        QCOMPARE(shownText(form, QStringLiteral("authorizationWarning_0")), warning);
        // The remainder stops at 0.00 rather than going to -1.00, and the weekly rate is left out
        // because nothing remains to spread.
        QCOMPARE(shownText(form, QStringLiteral("authorizationLine_1")),
                 line(QStringLiteral("15.00 hrs left until Mar 31, 2025. This block uses 4.00 hrs; with the form's "
                                     "other blocks (12.00 hrs) 0.00 hrs remain.")));
        saveScreenshot(QStringLiteral("entry_form_authorization_warning"), form);

        click(form->findChild<QAbstractButton*>(QStringLiteral("saveButton")));
        QVERIFY(waitUntil([&] { return open->closed; }));
        QVERIFY(open->result);
        // One entry comes back for each block.
        QCOMPARE(open->result->size(), size_t(2));
    }

    // A service whose only authorization is over shows no line; choosing the authorized one does.
    void noCurrentAuthorization()
    {
        auto open = openForm();
        EntryForm* form = newFormForTheClient(open);
        QVERIFY(form);
        STEP(fillBlock(form, 0, m_unauthorizedServiceName, QStringLiteral("2025-03-06T09:00:00"),
                       QStringLiteral("2025-03-06T11:00:00")));
        // There is no text to wait for when the line must stay hidden, and checking at once would
        // pass before the form had a chance to show one.
        QTest::qWait(300);  // the authorizations have been read
        QVERIFY(shownText(form, QStringLiteral("authorizationLine_0")).isEmpty());
        QVERIFY(shownText(form, QStringLiteral("authorizationWarning_0")).isEmpty());
        // Only the service changes; client and times stay. The line appearing now shows that it
        // was the service that kept it hidden before.
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_0")), m_serviceName));
        QVERIFY(waitUntil([&] { return !shownText(form, QStringLiteral("authorizationLine_0")).isEmpty(); }));
    }

    // An edited session is counted once: as its block, not also as stored.
    void editedSessionCountsOnce()
    {
        // Same id, client, service and times as the session stored in initTestCase; the id is what
        // links the block to the stored row.
        const Row entry{{"id", toStd(m_storedSession)},
                        {"employee_id", toStd(m_user.id)},
                        {"client", Row{{"id", m_client}, {"full_name", toStd(m_clientName)}}},
                        {"service", Row{{"id", m_service}, {"name", toStd(m_serviceName)}}},
                        {"start_ts", "2025-03-03T09:00:00"},
                        {"end_ts", "2025-03-03T14:00:00"}};
        auto open = openForm(entry);
        EntryForm* form = open->form;
        QVERIFY(form);
        // The stored 5 hours are taken out of the used amount, so 20 are left; the block then uses
        // 5, and 15 / (24/7) = 4.38. Counted twice, the session would give 15.00 left and 10.00
        // remaining.
        const QString expected = line(QStringLiteral("20.00 hrs left until Mar 31, 2025. This block uses 5.00 hrs; "
                                                     "15.00 hrs remain, 4.38 hrs/week would use them."));
        QVERIFY2(waitUntil([&] { return shownText(form, QStringLiteral("authorizationLine_0")) == expected; }),
                 qPrintable(shownText(form, QStringLiteral("authorizationLine_0"))));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
TEQ_TEST_MAIN(TestEntryFormAuthorization)
#include "test_entry_form_authorization.moc"
