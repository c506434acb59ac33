// The service entry form driven as a person uses it, against the test server.

#include "screen_fixture.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/text_field.h"
#include "pages/time_entry_manager.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/debug_log.h"
#include "test_main.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace teq;
using namespace teq::test;

namespace {

// The pinned present of all tests in this file. The refusal cases count from it: one minute ahead
// is 10:01, and 25 hours back is 9:00 on March 6.
const QDateTime kNow(QDate(2025, 3, 7), QTime(10, 0));

// The fixed part of the conflict message. The tests append a blank line and the line that names
// the conflicting entry.
const QString kConflictText =
    QStringLiteral("There is an existing time entry that overlaps with your new entry(s).\n"
                   "Either the entry's employee or the selected client are involved in another time entry during this "
                   "period.\n\nPlease double-check the details of your entry(s) and make sure there are no mistakes.");

// What a message dialog showed: its title, its text and the icon before the title, if any.
struct ShownMessage {
    QString title;
    QString text;
    // Stays a null image when the message had no icon, which is what saveRefusals tests for.
    QImage icon;
};

// Most of the icon's solid pixels are pure red (a white mark may sit on it).
bool drawnInRed(const QImage& icon)
{
    int solid = 0;
    int red = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            // Skips the transparent background and the soft edges, whose blended colours would
            // distort the share of red.
            if (pixel.alpha() < 200) continue;
            ++solid;
            if (pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60) ++red;
        }
    // Red needs more than half of the solid pixels: 51 of 100 pass, 50 do not.
    return solid > 0 && red * 2 > solid;
}

// A form opened on its own, with its result kept once it closes. Shared with the coroutine
// that awaits the form, since a failed test may leave it open past the test function.
struct OpenForm {
    // Turns null when the form is destroyed, so a test that looks after closing does not hold a
    // dangling pointer.
    QPointer<EntryForm> form;
    // Empty while the form is open and also after a cancel, so closed has to be read with it to
    // tell the two apart.
    std::optional<Row> result;
    bool closed = false;
};

// The shared pointer is taken by value, which gives the coroutine its own hold on the record for
// as long as it is suspended.
QCoro::Task<> runForm(std::shared_ptr<OpenForm> open, std::optional<Row> entry, bool isNewEntry)
{
    // The result is stored before closed is set, so a test that has waited for closed can read the
    // result at once.
    open->result = co_await EntryForm::ask(nullptr, std::move(entry), isNewEntry);
    open->closed = true;
}

}  // namespace

class TestEntryForm : public QObject {
    Q_OBJECT

private:
    TestUser m_user;
    TestUser m_otherUser;
    qint64 m_clientA = 0;
    qint64 m_clientB = 0;
    // A client that is not assigned to the user. It serves as the other party in the overlap case,
    // where the user's own time is what collides.
    qint64 m_clientNotMine = 0;
    qint64 m_service = 0;
    qint64 m_otherService = 0;
    QString m_clientAName;
    QString m_clientBName;
    QString m_clientNotMineName;
    QString m_serviceName;
    QString m_otherServiceName;

    // Called without arguments it opens an empty form for a new entry; the edit tests pass a row
    // and false. It waits until the form has loaded, so callers can use the pickers right away,
    // but they must first check that the form is there.
    std::shared_ptr<OpenForm> openForm(std::optional<Row> entry = std::nullopt, bool isNewEntry = true)
    {
        auto open = std::make_shared<OpenForm>();
        launch(runForm(open, std::move(entry), isNewEntry), QStringLiteral("test form"));
        open->form = waitForDialog<EntryForm>();
        if (open->form) waitUntil([&] { return !open->form->isLoading(); });
        return open;
    }

    // Answers null when the form has no such button, which removingABlockKeepsTheOthers uses to
    // show that a lone block cannot be removed.
    static QAbstractButton* button(EntryForm* form, const QString& name)
    {
        return form->findChild<QAbstractButton*>(name);
    }

    // Replaces a field's text through real key events. The failing check inside returns from this
    // helper alone, so the tests call it through STEP.
    static void typeInto(EntryForm* form, const QString& fieldName, const QString& text)
    {
        auto* field = form->findChild<TextField*>(fieldName);
        QVERIFY2(field, qPrintable(fieldName));
        // A TextField wraps either a one-line or a multi-line editor, and lineEdit() is null for
        // the second kind. Miles, money and notes can thus all be filled by the same helper.
        if (field->lineEdit()) {
            field->lineEdit()->clear();
            QTest::keyClicks(field->lineEdit(), text);
        } else {
            field->plainTextEdit()->clear();
            QTest::keyClicks(field->plainTextEdit(), text);
        }
    }

    // Gives block `index` the first service and the times, through its drop-down and pickers.
    void fillBlock(EntryForm* form, int index, const QDateTime& start, const QDateTime& end)
    {
        // The widgets of a block share its index as a suffix, so block 1 has serviceDropDown_1,
        // startEditButton_1 and endEditButton_1.
        const QString suffix = QStringLiteral("_") + QString::number(index);
        // The client has to be chosen before this, since the services that the drop-down offers
        // depend on what is allowed for that client.
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown") + suffix), m_serviceName));
        STEP(pickDateTimeWith(button(form, QStringLiteral("startEditButton") + suffix), start));
        STEP(pickDateTimeWith(button(form, QStringLiteral("endEditButton") + suffix), end));
    }

    // Presses Save and answers the message that follows; answers what it showed.
    static ShownMessage saveAndReadMessage(EntryForm* form)
    {
        click(button(form, QStringLiteral("saveButton")));
        auto* message = waitForDialog<MessageDialog>();
        // Without a message the answer is empty, so the caller's comparison of the title or text
        // fails and shows what was expected.
        if (!message) return {};
        // The texts are copied before the button is pressed, because the dialog and its labels go
        // away with that click.
        ShownMessage shown{message->titleLabel()->text(), message->textLabel()->text(), {}};
        // The icon is found as the visible label that carries a pixmap; the title and text labels
        // have none and are passed over.
        for (QLabel* label : message->findChildren<QLabel*>())
            if (label->isVisible() && !label->pixmap().isNull()) shown.icon = label->pixmap().toImage();
        click(message->button());
        // Waits until the dialog is gone. One test presses Save twice in a row, and the second
        // call could otherwise pick up the first message again.
        waitUntil([] { return !openDialogOf<MessageDialog>(); });
        // The form stays disabled until the refused save has wound down.
        waitUntil([form] { return button(form, QStringLiteral("saveButton"))->isEnabled(); });
        return shown;
    }

private slots:
    void initTestCase()
    {
        Clock::pin(kNow);
        m_user = createUser(1, QStringLiteral("former"));
        m_otherUser = createUser(1, QStringLiteral("colleague"));
        // The full name is set explicitly because the conflict message and the employee line are
        // compared with it word for word.
        serviceRequest("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + m_otherUser.id,
                       R"({"full_name": "Colleague Form"})");
        // The names go onto a shared test server, and the suffix keeps them apart from the rows of
        // other runs, so that a choice by name finds the right one.
        const QString suffix = uniqueSuffix();
        m_clientAName = QStringLiteral("Ann Form ") + suffix;
        m_clientBName = QStringLiteral("Bob Form ") + suffix;
        m_serviceName = QStringLiteral("Respite ") + suffix;
        m_otherServiceName = QStringLiteral("Day Care ") + suffix;
        m_clientA = makeClient(m_clientAName);
        m_clientB = makeClient(m_clientBName);
        m_clientNotMineName = QStringLiteral("Nobody's ") + suffix;
        m_clientNotMine = makeClient(m_clientNotMineName);
        m_service = makeService(QStringLiteral("T") + suffix, m_serviceName);
        m_otherService = makeService(QStringLiteral("U") + suffix, m_otherServiceName);
        // Client A allows just the first service and client B just the other. Switching from A to
        // B therefore makes a chosen service invalid, which the refusal and edit tests rely on.
        allowService(m_clientA, m_service);
        allowService(m_clientB, m_otherService);
        // Both clients are offered to the user in the form. The third client is left unassigned on
        // purpose, since tests need one that the form does not offer.
        assignClient(m_user.id, m_clientA);
        assignClient(m_user.id, m_clientB);
        signIn(m_user);
    }

    void cleanupTestCase() { Clock::unpin(); }

    void cleanup()
    {
        // Closes the forms that a refusal or a failed check left open, so that the next test finds
        // its own dialog and not an old one.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget) && widget->isVisible()) qobject_cast<QDialog*>(widget)->reject();
        QTest::qWait(50);
    }

    // Each refusal of Save, in the order the checks run; the form stays open with its values.
    void saveRefusals_data()
    {
        // The scenario text selects the branch in saveRefusals that fills the form, so it must
        // match there exactly. The letters in the row names give the order of the checks.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString error = QStringLiteral("Error");
        const QString range = QStringLiteral("The duration between start and end must be between 0 and 24 hours.");
        // This scenario has no branch of its own: the form is saved as it opens, with nothing
        // chosen.
        QTest::newRow("A no client") << "no client" << error << "Please select a client";
        // Both the client and the service are missing at first. The client is reported first, and
        // once it is chosen the same form is refused for the service.
        QTest::newRow("A before B: no client and no service")
            << "no client, second block" << error << "Please select a service for each entry";
        QTest::newRow("B no service") << "no service" << error << "Please select a service for each entry";
        QTest::newRow("C service not allowed for the new client")
            << "switched client"
            << "Invalid Selection"
            << "Invalid client-service combination in one of the entries";
        QTest::newRow("D start a minute ahead") << "start +1 min" << error << "Start time cannot be in the future";
        // The start is March 5, 10:00 and the end March 6, 10:01, which is one minute over the
        // limit. The 24 h row of saveAcceptsBoundaries tests the limit itself.
        QTest::newRow("E 24 h 1 min") << "24h01"
                                      << "Invalid Time Range" << range;
        // The start is 9:00 and the end 8:59 on the same day. Both lie in the past, so the check
        // for a future start lets them through and the range check refuses them.
        QTest::newRow("E end a minute before start") << "end -1 min"
                                                     << "Invalid Time Range" << range;
        // An empty end counts as the present moment. From March 6, 9:00 to the pinned 10:00 on
        // March 7 is 25 hours.
        QTest::newRow("E no end, start 25 h ago") << "no end, 25h"
                                                  << "Invalid Time Range" << range;
        // The stored session runs from 9:30 to 10:30 and the new one from 9:00 to 10:00, so they
        // share half an hour. Times are written with a narrow no-break space before AM; an
        // ordinary space in the expected text would not match. The session is the user's own, so
        // no employee is named.
        QTest::newRow("F stored session overlaps")
            << "overlap"
            << "Time Entry Conflict"
            << kConflictText + QStringLiteral("\n\nConflicting entry: 3/1/2025 9:30\u202FAM to 10:30\u202FAM, ")
                   + m_clientNotMineName;
    }

    void saveRefusals()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, title);
        QFETCH(QString, text);
        auto open = openForm();
        EntryForm* form = open->form;
        QVERIFY(form);
        auto* picker = form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker"));
        // A failing STEP leaves just this lambda, not the test, and so does one in setTimes. The
        // check for a failed test after the branches makes up for that.
        const auto chooseClientAndService = [&] {
            STEP(chooseInDropDown(picker, m_clientAName));
            STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_0")), m_serviceName));
        };
        const auto setTimes = [&](const QDateTime& start, const QDateTime& end) {
            STEP(pickDateTimeWith(button(form, QStringLiteral("startEditButton_0")), start));
            STEP(pickDateTimeWith(button(form, QStringLiteral("endEditButton_0")), end));
        };

        // The first message is read here, and the common code below presses Save again for the
        // second one.
        if (scenario == "no client, second block") {
            // The client check comes first even when a block lacks its service.
            QCOMPARE(saveAndReadMessage(form).text, QStringLiteral("Please select a client"));
            STEP(chooseInDropDown(picker, m_clientAName));
        } else if (scenario == "no service") {
            STEP(chooseInDropDown(picker, m_clientAName));
        } else if (scenario == "switched client") {
            chooseClientAndService();
            STEP(chooseInDropDown(picker, m_clientBName));
            // The block keeps its service but the drop-down no longer shows it.
            QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_0"))->currentIndex(), -1);
            // As the block still holds a service, Save gets past the check for a missing one and
            // refuses the combination instead.
            QCOMPARE(form->blocks().front().serviceId, std::optional<qint64>(m_service));
        } else if (scenario == "start +1 min") {
            chooseClientAndService();
            // The end is left empty. The future start is reported because that check comes before
            // the range check.
            STEP(pickDateTimeWith(button(form, QStringLiteral("startEditButton_0")), kNow.addSecs(60)));
        } else if (scenario == "24h01") {
            chooseClientAndService();
            setTimes(kNow.addDays(-2), kNow.addDays(-1).addSecs(60));
        } else if (scenario == "end -1 min") {
            chooseClientAndService();
            setTimes(kNow.addSecs(-3600), kNow.addSecs(-3660));
        } else if (scenario == "no end, 25h") {
            chooseClientAndService();
            STEP(pickDateTimeWith(button(form, QStringLiteral("startEditButton_0")), kNow.addSecs(-25 * 3600)));
        } else if (scenario == "overlap") {
            // Stored after the form was opened, so the refusal shows that Save looks up the
            // sessions at that moment and not from what the form loaded. The clients differ; the
            // shared employee makes it a conflict.
            addSession(m_user.id, m_clientNotMine, m_otherService, QStringLiteral("2025-03-01T09:30:00"),
                       QStringLiteral("2025-03-01T10:30:00"));
            chooseClientAndService();
            setTimes(QDateTime(QDate(2025, 3, 1), QTime(9, 0)), QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
        }
        // Without this a failed choice in one of the lambdas would go on to Save and report a
        // misleading second failure.
        if (QTest::currentTestFailed()) return;

        const ShownMessage shown = saveAndReadMessage(form);
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.text, text);
        // Only the conflict message carries an icon, a red warning sign.
        QCOMPARE(!shown.icon.isNull(), scenario == "overlap");
        if (scenario == "overlap") QVERIFY(drawnInRed(shown.icon));
        QVERIFY(form->isVisible());
        // A refusal must not end the form's call: the user can correct the values and press Save
        // again.
        QVERIFY(!open->closed);
        if (scenario == "no end, 25h") {
            // The empty end took the moment of the attempt and keeps it.
            QCOMPARE(form->blocks().front().end, std::optional<QDateTime>(kNow));
        }
    }

    // Exactly 24 hours, and an end less than a minute before the start (0 hours), both pass.
    // A stored session brings the seconds that the pickers never set.
    void saveAcceptsBoundaries_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // Exactly 1440 minutes, the longest range allowed.
        QTest::newRow("24 h") << "2024-06-03T08:00:00"
                              << "2024-06-04T08:00:00";
        // The difference of -30 seconds counts as 0 whole minutes and passes, while the -60
        // seconds of the refusal case do not.
        QTest::newRow("0 h: end 30 s before start") << "2024-06-05T08:00:30"
                                                    << "2024-06-05T08:00:00";
    }

    void saveAcceptsBoundaries()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        // A handmade row, passed to the form without being stored by this test. Client B with the
        // other service is an allowed pair, and the 2024 dates keep clear of the sessions that
        // other tests store, so the length is the one thing on trial.
        const Row entry = {{"id", "5b0c8f2e-0000-4000-8000-000000000003"},
                           {"employee_id", toStd(m_user.id)},
                           {"client", {{"id", m_clientB}, {"full_name", toStd(m_clientBName)}}},
                           {"service", {{"id", m_otherService}, {"name", toStd(m_otherServiceName)}}},
                           {"start_ts", toStd(start)},
                           {"end_ts", toStd(end)}};
        auto open = openForm(entry, false);
        QVERIFY(open->form);
        click(button(open->form, QStringLiteral("saveButton")));
        QVERIFY(waitUntil([&] { return open->closed; }));
        QVERIFY(open->result);
        // One block gives one map, even when the form was opened on an existing session.
        QCOMPARE(open->result->size(), size_t(1));
    }

    // Two blocks: maps in block order, keys in table order, texts read as numbers.
    void saveReturnsOneMapPerBlock()
    {
        // The flag and the log are global, so both are reset before the form opens. What is found
        // at the end then comes from this save.
        needsRebuild = false;
        clearDebugLogLines();
        auto open = openForm();
        EntryForm* form = open->form;
        QVERIFY(form);
        STEP(chooseInDropDown(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker")), m_clientAName));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_0")), m_serviceName));
        STEP(pickDateTimeWith(button(form, QStringLiteral("startEditButton_0")),
                              QDateTime(QDate(2025, 2, 3), QTime(9, 0))));
        STEP(pickDateTimeWith(button(form, QStringLiteral("endEditButton_0")),
                              QDateTime(QDate(2025, 2, 3), QTime(10, 30))));
        // A note made of blanks is kept as typed, unlike the miles below, whose surrounding blanks
        // are dropped when the number is read.
        STEP(typeInto(form, QStringLiteral("noteField_0"), QStringLiteral("  ")));
        STEP(typeInto(form, QStringLiteral("milesField_0"), QStringLiteral(" 12.5 ")));

        click(button(form, QStringLiteral("addAnotherServiceButton")));
        QCOMPARE(form->blocks().size(), size_t(2));
        // The added block can be removed, whereas a form with a single block offers no such
        // button.
        QVERIFY(button(form, QStringLiteral("removeBlockButton_1")));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_1")), m_serviceName));
        STEP(pickDateTimeWith(button(form, QStringLiteral("startEditButton_1")),
                              QDateTime(QDate(2025, 2, 4), QTime(13, 0))));
        STEP(pickDateTimeWith(button(form, QStringLiteral("endEditButton_1")),
                              QDateTime(QDate(2025, 2, 4), QTime(14, 15))));
        // Text that is no number does not stop the save; it is returned as 0.0. The money of the
        // first block and the miles here thus both come back as 0.0, one from an untouched field
        // and one from letters.
        STEP(typeInto(form, QStringLiteral("milesField_1"), QStringLiteral("abc")));
        STEP(typeInto(form, QStringLiteral("moneyField_1"), QStringLiteral("7.25")));
        STEP(typeInto(form, QStringLiteral("noteField_1"), QStringLiteral("Grocery run")));

        click(button(form, QStringLiteral("saveButton")));
        // Save waits for the overlap checks; a second press meanwhile is not possible.
        if (!open->closed) QVERIFY(!button(form, QStringLiteral("saveButton"))->isEnabled());
        QVERIFY(waitUntil([&] { return open->closed; }));
        QVERIFY(open->result);
        // The id and employee_id are null because the form was opened for a new entry. Each
        // placeholder occurs twice, and one arg call fills both places: the client for %1 and the
        // service for %2.
        const Row expected = Row::parse(QStringLiteral(R"([
            {"id": null, "employee_id": null, "client": %1, "service": %2,
             "start_ts": "2025-02-03T09:00:00.000", "end_ts": "2025-02-03T10:30:00.000",
             "note": "  ", "miles_w_client": 12.5, "money_spent": 0.0},
            {"id": null, "employee_id": null, "client": %1, "service": %2,
             "start_ts": "2025-02-04T13:00:00.000", "end_ts": "2025-02-04T14:15:00.000",
             "note": "Grocery run", "miles_w_client": 0.0, "money_spent": 7.25}])")
                                            .arg(m_clientA)
                                            .arg(m_service)
                                            .toStdString());
        // The dumped texts are compared, not the values, so the order of keys counts and so does
        // 0.0 against 0, which a comparison of JSON numbers would treat as equal.
        QCOMPARE(QString::fromStdString(open->result->dump()), QString::fromStdString(expected.dump()));
        QVERIFY(needsRebuild);
        QVERIFY(debugLogLines().contains(QStringLiteral("Payloads werent empty, needsRebuild set to true")));
    }

    // Blocks of one form are checked against each other too: the later of two that overlap is
    // refused, naming the earlier. Blocks that only touch are stored.
    void blocksOfOneFormMustNotOverlap_data()
    {
        // The hours lie in one flat list, two for each block: 9, 11, 10, 12 means a block from 9
        // to 11 and one from 10 to 12.
        QTest::addColumn<QList<int>>("hours");  // start and end hour of each block, on one day
        QTest::addColumn<QString>("conflict");  // the line naming the earlier block; empty: saved
        const QString day = QStringLiteral("2/10/2025 ");
        QTest::newRow("second overlaps the first's end")
            << QList<int>{9, 11, 10, 12} << "Service Entry 1, " + day + "9:00\u202FAM to 11:00\u202FAM";
        // The second block lies wholly inside the first, so comparing just its start with the end
        // of the first, or the reverse, would not cover this case.
        QTest::newRow("second inside the first")
            << QList<int>{8, 12, 9, 10} << "Service Entry 1, " + day + "8:00\u202FAM to 12:00\u202FPM";
        // The third block, 9 to 11, meets the second, 8 to 10, and not the first, 6 to 7. The
        // message counts blocks from 1, so index 1 is called Service Entry 2.
        QTest::newRow("third overlaps the second")
            << QList<int>{6, 7, 8, 10, 9, 11} << "Service Entry 2, " + day + "8:00\u202FAM to 10:00\u202FAM";
        // The first ends at 10 and the second starts at 10. The end does not belong to a block, so
        // this is no overlap.
        QTest::newRow("touching blocks") << QList<int>{9, 10, 10, 11} << QString();
    }

    void blocksOfOneFormMustNotOverlap()
    {
        QFETCH(QList<int>, hours);
        QFETCH(QString, conflict);
        const QDate day(2025, 2, 10);
        auto open = openForm();
        EntryForm* form = open->form;
        QVERIFY(form);
        // One client serves the whole form, so it is chosen once, before the loop fills the blocks
        // with services.
        STEP(chooseInDropDown(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker")), m_clientAName));
        for (int block = 0; block < hours.size() / 2; ++block) {
            // The form opens with block 0 already there, so the button is pressed for the later
            // ones alone.
            if (block > 0) click(button(form, QStringLiteral("addAnotherServiceButton")));
            // Block 1 takes its start from position 2 of the list and its end from position 3.
            STEP(fillBlock(form, block, QDateTime(day, QTime(hours[2 * block], 0)),
                           QDateTime(day, QTime(hours[2 * block + 1], 0))));
        }
        if (conflict.isEmpty()) {
            click(button(form, QStringLiteral("saveButton")));
            QVERIFY(waitUntil([&] { return open->closed; }));
            QVERIFY(open->result);
            QCOMPARE(int(open->result->size()), hours.size() / 2);
            return;
        }
        const ShownMessage message = saveAndReadMessage(form);
        QCOMPARE(message.title, QStringLiteral("Time Entry Conflict"));
        // The form's blocks have no stored session to name, so their line starts with the block's
        // number; the client is the one chosen for the form.
        const QString line = QStringLiteral("Conflicting entry: ") + conflict + QStringLiteral(", ") + m_clientAName;
        QCOMPARE(message.text, kConflictText + QStringLiteral("\n\n") + line);
        QVERIFY(!open->closed);
    }

    // A colleague's session of the same client is named with its employee.
    void conflictWithAColleagueNamesTheEmployee()
    {
        // The two employees differ, so the shared client alone makes the conflict. The session
        // runs past midnight, from 13:00 to 1:00 the next day.
        addSession(m_otherUser.id, m_clientA, m_service, QStringLiteral("2025-02-20T13:00:00"),
                   QStringLiteral("2025-02-21T01:00:00"));
        auto open = openForm();
        EntryForm* form = open->form;
        QVERIFY(form);
        STEP(chooseInDropDown(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker")), m_clientAName));
        // From 23:00 to 0:30, inside the stored session and also across midnight. A check that
        // looked at one calendar day at a time could miss this.
        STEP(fillBlock(form, 0, QDateTime(QDate(2025, 2, 20), QTime(23, 0)),
                       QDateTime(QDate(2025, 2, 21), QTime(0, 30))));
        const ShownMessage shown = saveAndReadMessage(form);
        // Both ends are written with their own date, and the employee is added in brackets because
        // the session is not the user's.
        QCOMPARE(shown.text, kConflictText
                                 + QStringLiteral("\n\nConflicting entry: 2/20/2025 1:00\u202FPM to "
                                                  "2/21/2025 1:00\u202FAM, ")
                                 + m_clientAName + QStringLiteral(" (employee: Colleague Form)"));
    }

    // A session whose combination is no longer allowed still shows its own service; Save then
    // refuses the combination rather than a missing service.
    void editShowsTheSessionsOwnService()
    {
        // Client B does not allow this service. Storing the session directly on the server gets
        // around the form, which would refuse the pair.
        const QString id = addSession(m_user.id, m_clientB, m_service, QStringLiteral("2024-07-02T08:00:00"),
                                      QStringLiteral("2024-07-02T09:00:00"));
        const Row entry =
            serviceRows(QStringLiteral("time_entries"),
                        QStringLiteral("select=*,client:clients(full_name),service:services(name)&id=eq.") + id)
                .at(0);
        auto open = openForm(entry, false);
        QVERIFY(open->form);
        QCOMPARE(open->form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker"))->displayedText(),
                 m_clientBName);
        QCOMPARE(open->form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_0"))->currentText(), m_serviceName);
        // The title is enough to tell the two refusals apart, as a missing service is reported
        // under the title Error.
        QCOMPARE(saveAndReadMessage(open->form).title, QStringLiteral("Invalid Selection"));
    }

    // Times the form was not asked to change go back as stored, microseconds and all.
    void editKeepsTheStoredMicroseconds()
    {
        // QDateTime holds no more than milliseconds, so a start that went through one would come
        // back as .123. Getting all six digits back requires the form to keep the stored text.
        const Row entry = {{"id", "5b0c8f2e-0000-4000-8000-000000000004"},
                           {"employee_id", toStd(m_user.id)},
                           {"client", {{"id", m_clientA}, {"full_name", toStd(m_clientAName)}}},
                           {"service", {{"id", m_service}, {"name", toStd(m_serviceName)}}},
                           {"start_ts", "2024-07-01T08:00:00.123456"},
                           {"end_ts", "2024-07-01T09:00:00.5"}};
        auto open = openForm(entry, false);
        QVERIFY(open->form);
        // Changes the end alone and leaves the start untouched, so one save shows both behaviours.
        STEP(pickDateTimeWith(button(open->form, QStringLiteral("endEditButton_0")),
                              QDateTime(QDate(2024, 7, 1), QTime(9, 30))));
        click(button(open->form, QStringLiteral("saveButton")));
        QVERIFY(waitUntil([&] { return open->closed; }));
        QVERIFY(open->result);
        QVERIFY(open->result->at(0).at("start_ts") == Row("2024-07-01T08:00:00.123456"));
        // A picked time is written anew with three decimals, and the stored half second does not
        // carry over to it.
        QVERIFY(open->result->at(0).at("end_ts") == Row("2024-07-01T09:30:00.000"));
    }

    void removingABlockKeepsTheOthers()
    {
        auto open = openForm();
        EntryForm* form = open->form;
        QVERIFY(form);
        QVERIFY(!button(form, QStringLiteral("removeBlockButton_0")));
        click(button(form, QStringLiteral("addAnotherServiceButton")));
        click(button(form, QStringLiteral("addAnotherServiceButton")));
        // The note marks the third block, so the checks can follow it after the middle one is
        // gone.
        STEP(typeInto(form, QStringLiteral("noteField_2"), QStringLiteral("third")));
        click(button(form, QStringLiteral("removeBlockButton_1")));
        // The removal is waited for instead of being read right after the click, and the new index
        // of the remaining block is waited for separately below.
        QVERIFY(waitUntil([&] { return form->blocks().size() == 2; }));
        QCOMPARE(form->blocks().back().note, QStringLiteral("third"));
        QVERIFY(waitUntil([&] { return form->findChild<TextField*>(QStringLiteral("noteField_1")); }));
        // The remaining block moves up from index 2 to 1 and its widgets are named accordingly,
        // with the typed text intact.
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("noteField_1"))->text(), QStringLiteral("third"));
        STEP(cancelDiscarding(form));
        QVERIFY(waitUntil([&] { return open->closed; }));
        // A cancelled form answers nothing, in contrast to a saved one, which answers an array of
        // maps.
        QVERIFY(!open->result);
    }

    // Opened on another employee's stored session (as the details popup passes it).
    void editFormFillsTheFirstBlock()
    {
        // The embedded names x and y match no client or service, so the real names shown below
        // prove that the ids were used for the match.
        const Row entry = Row::parse(QStringLiteral(R"({
            "id": "5b0c8f2e-0000-4000-8000-000000000001", "employee_id": "%1",
            "client": {"id": %2, "full_name": "x"}, "service": {"id": %3, "name": "y"},
            "start_ts": "2025-01-10T08:00:00", "end_ts": "2025-01-10T09:15:00",
            "note": "Park", "miles_w_client": 3, "money_spent": 4.5})")
                                         .arg(m_otherUser.id)
                                         .arg(m_clientA)
                                         .arg(m_service)
                                         .toStdString());
        auto open = openForm(entry, false);
        EntryForm* form = open->form;
        QVERIFY(form);
        auto* picker = form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker"));
        QCOMPARE(picker->displayedText(), m_clientAName);
        QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_0"))->currentText(), m_serviceName);
        auto* employeeLine = form->findChild<QLabel*>(QStringLiteral("employeeLine"));
        // The row carries the employee's id but no name. The name may thus arrive after the form
        // has loaded, and the test waits for the text.
        QVERIFY(waitUntil([&] { return employeeLine->text() == QStringLiteral("Employee: Colleague Form"); }));
        QVERIFY(employeeLine->isVisible());
        // Numbers are shown without padding: the stored 3 stays 3 and does not become 3.0 or 3.00.
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("milesField_0"))->text(), QStringLiteral("3"));
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("moneyField_0"))->text(), QStringLiteral("4.5"));

        // A second block: only the first map carries the session's id; both keep its employee.
        click(button(form, QStringLiteral("addAnotherServiceButton")));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_1")), m_serviceName));
        STEP(pickDateTimeWith(button(form, QStringLiteral("startEditButton_1")),
                              QDateTime(QDate(2025, 1, 11), QTime(8, 0))));
        STEP(pickDateTimeWith(button(form, QStringLiteral("endEditButton_1")),
                              QDateTime(QDate(2025, 1, 11), QTime(9, 0))));
        click(button(form, QStringLiteral("saveButton")));
        QVERIFY(waitUntil([&] { return open->closed; }));
        QVERIFY(open->result);
        QCOMPARE(open->result->size(), size_t(2));
        QVERIFY(open->result->at(0).at("id") == entry.at("id"));
        // A null id marks the second map as a session still to be added; repeating the first id
        // would make two maps claim the same session.
        QVERIFY(open->result->at(1).at("id").is_null());
        QVERIFY(open->result->at(0).at("employee_id") == Row(toStd(m_otherUser.id)));
        // The added session belongs to the colleague too, and not to the signed-in user who fills
        // in the form.
        QVERIFY(open->result->at(1).at("employee_id") == Row(toStd(m_otherUser.id)));
        // The stored start has no fraction and comes back with .000. The audit comparison counts
        // the two as equal, so this is no change.
        QVERIFY(open->result->at(0).at("start_ts") == Row("2025-01-10T08:00:00.000"));
    }

    // The clients offered are the signed-in user's own; another client is not preselected.
    // Names of an own-list row ({full_name}, {name}) pick client and service.
    void editFormMatchesByNames_data()
    {
        QTest::addColumn<bool>("ownClient");
        QTest::newRow("own client by name") << true;
        QTest::newRow("client not among mine") << false;
    }

    void editFormMatchesByNames()
    {
        QFETCH(bool, ownClient);
        // The service name is passed in capitals, so finding it shows that the match ignores case.
        // The client is either one of the user's own or a name that belongs to none of them.
        const Row entry = {{"id", "5b0c8f2e-0000-4000-8000-000000000002"},
                           {"employee_id", toStd(m_user.id)},
                           {"client", {{"full_name", toStd(ownClient ? m_clientAName : QStringLiteral("Nobody"))}}},
                           {"service", {{"name", toStd(m_serviceName.toUpper())}}},
                           {"start_ts", "2025-01-10T08:00:00"},
                           {"end_ts", nullptr},
                           {"note", nullptr}};
        auto open = openForm(entry, false);
        EntryForm* form = open->form;
        QVERIFY(form);
        auto* picker = form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker"));
        QCOMPARE(picker->showsHint(), !ownClient);
        if (ownClient) QCOMPARE(picker->displayedText(), m_clientAName);
        // The service is found in both cases, so its match does not depend on whether the client
        // was recognised.
        QCOMPARE(form->blocks().front().serviceId, std::optional<qint64>(m_service));
        // Own session: no employee line.
        QVERIFY(!form->findChild<QLabel*>(QStringLiteral("employeeLine"))->isVisible());
    }

    void decimalText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("blanks around") << " 12.5 " << 12.5;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("whole") << "3" << 3.0;
        // The text is refused as a whole, giving 0.0 and not 1.5, nor the 1 that stands before the
        // comma.
        QTest::newRow("comma is not a decimal point") << "1,5" << 0.0;
        QTest::newRow("infinity is not a number") << "inf" << 0.0;
    }

    void decimalText()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        // decimalOrZero is static, so the conversion behind the miles and money fields can be
        // tested without opening a form.
        QCOMPARE(EntryForm::decimalOrZero(text), value);
    }
};

TEQ_TEST_MAIN(TestEntryForm)
#include "test_entry_form.moc"
