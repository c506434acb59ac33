// Dates typed into the date-range picker, as a person types them: a date in the offered range
// is kept as typed and saved; anything else stays as typed, is refused in red beside the field,
// and cannot be saved.

#include "myWidgets/date_range_picker.h"
#include "test_server_await.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

using namespace teq;

namespace {

// Today, the last day the picker offers; it offers days from 1 January 2020.
const QDate kToday(2026, 12, 31);

// Works through mouse and key events instead of setText(), so that whatever the field does on each
// keystroke happens as it would for a person. The old text is selected and deleted first, or the
// new date would be mixed into it.
void typeDate(QWidget* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Returns null when the dialog holds no such label. The checks that nothing is refused accept a
// missing label as well as a hidden one, so test the result before using it.
QLabel* errorLine(QWidget* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("rangeError"));
}

}  // namespace

// Each case opens the picker on a new main window with the clock pinned, acts on the dialog's
// fields or calendar, and only then awaits the task that pickDateRange() returned, which yields
// the saved range.
class DateRangePickerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QMainWindow> m_window;

private slots:
    void init()
    {
        // The last day on offer and the text of a refusal depend on today, so the clock is pinned
        // before any picker is made. Without this the table would hold only on one day.
        Clock::pin(QDateTime(kToday, QTime(10, 0)));
        m_window = std::make_unique<QMainWindow>();
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        Clock::unpin();
        m_window.reset();
        // Objects handed to deleteLater() are removed now instead of at some later turn of the
        // event loop, so nothing of this case lives on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // An invalid savedStart sends a row down the refusal path of typedDates(), and the last column
    // is then looked for in the red line. For an out-of-range date that is the limit it broke:
    // 12/31/2019 must be answered with 1/1/2020.
    void typedDates_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QDate>("savedStart");  // invalid: refused
        QTest::addColumn<QDate>("savedEnd");
        QTest::addColumn<QString>("refusal");  // part of the red line's text

        QTest::newRow("late in the year") << "11/15/2026"
                                          << "12/28/2026" << QDate(2026, 11, 15) << QDate(2026, 12, 28) << "";
        QTest::newRow("the first and the last day offered")
            << "1/1/2020"
            << "12/31/2026" << QDate(2020, 1, 1) << QDate(2026, 12, 31) << "";
        // Also shows that a field is not rewritten after typing: 03/07/2025 must not turn into
        // 3/7/2025.
        QTest::newRow("leading zeros") << "03/07/2025"
                                       << "03/09/2025" << QDate(2025, 3, 7) << QDate(2025, 3, 9) << "";
        QTest::newRow("no such day") << "2/30/2026"
                                     << "3/1/2026" << QDate() << QDate() << "Start Date";
        QTest::newRow("no such month") << "3/1/2026"
                                       << "13/1/2026" << QDate() << QDate() << "End Date";
        QTest::newRow("before 2020") << "12/31/2019"
                                     << "1/5/2020" << QDate() << QDate() << "1/1/2020";
        QTest::newRow("after today") << "12/1/2026"
                                     << "1/2/2027" << QDate() << QDate() << "12/31/2026";
        QTest::newRow("not a date") << "soon"
                                    << "12/1/2026" << QDate() << QDate() << "Start Date";
        QTest::newRow("end before start") << "12/5/2026"
                                          << "12/1/2026" << QDate() << QDate() << "before";
    }

    void typedDates()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QDate, savedStart);
        QFETCH(QDate, savedEnd);
        QFETCH(QString, refusal);

        // The picker opens during this call, which is why the dialog can be looked up on the next
        // line without waiting. The task stays unfinished until a save, and both paths below end
        // by awaiting it.
        auto picked = pickDateRange(m_window.get(), DateRange{QDate(2026, 6, 1), QDate(2026, 6, 30)});
        DateRangePickerDialog* dialog = m_window->findChild<DateRangePickerDialog*>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveButton"));
        QVERIFY(!errorLine(dialog) || !errorLine(dialog)->isVisible());

        typeDate(dialog->startEdit(), start);
        typeDate(dialog->endEdit(), end);
        QTest::keyClick(dialog->endEdit(), Qt::Key_Tab);  // leaving the field, as a person does
        // Compared after the focus has left the field, the moment at which a date field would tidy
        // up or replace what it was given.
        QCOMPARE(dialog->startEdit()->text(), start);
        QCOMPARE(dialog->endEdit()->text(), end);

        if (savedStart.isValid()) {
            QVERIFY(save->isEnabled());
            QVERIFY(!errorLine(dialog) || !errorLine(dialog)->isVisible());
            // The calendar has to follow the typed text, and it ends on the end date because that
            // was typed last.
            QCOMPARE(dialog->calendar()->selectedDate(), savedEnd);
            QTest::mouseClick(save, Qt::LeftButton);
            QCOMPARE(test::await(std::move(picked)), std::optional(DateRange{savedStart, savedEnd}));
            return;
        }
        QVERIFY(!save->isEnabled());
        QLabel* error = errorLine(dialog);
        QVERIFY(error && error->isVisible());
        QVERIFY2(error->text().contains(refusal), qPrintable(error->text()));
        // The click on the disabled button must have no effect; the dialog still being visible
        // shows that the refused range was not accepted.
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(dialog->isVisible());

        // Mending the text takes the refusal away.
        typeDate(dialog->startEdit(), QStringLiteral("12/1/2026"));
        // Both fields are typed again, since either of them may have been the refused one. The
        // dialog is the one that refused before, so a refusal must not leave it stuck.
        typeDate(dialog->endEdit(), QStringLiteral("12/2/2026"));
        QVERIFY(save->isEnabled());
        QVERIFY(!error->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(test::await(std::move(picked)), std::optional(DateRange{QDate(2026, 12, 1), QDate(2026, 12, 2)}));
    }

    // The calendar writes the dates into the fields as a person would read them.
    void calendarClicksFillTheFields()
    {
        // With no range to start from, the start field shows today, which the pinned clock makes
        // 12/31/2026.
        auto picked = pickDateRange(m_window.get(), std::nullopt);
        DateRangePickerDialog* dialog = m_window->findChild<DateRangePickerDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->startEdit()->text(), QStringLiteral("12/31/2026"));
        // The signal is emitted directly, which saves finding the cell of a day in the calendar's
        // grid. The first click sets the start and the second the end.
        emit dialog->calendar()->clicked(QDate(2026, 3, 7));
        emit dialog->calendar()->clicked(QDate(2026, 3, 19));
        QCOMPARE(dialog->startEdit()->text(), QStringLiteral("3/7/2026"));
        QCOMPARE(dialog->endEdit()->text(), QStringLiteral("3/19/2026"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        QCOMPARE(test::await(std::move(picked)), std::optional(DateRange{QDate(2026, 3, 7), QDate(2026, 3, 19)}));
    }
};

TEQ_TEST_MAIN(DateRangePickerTest)
#include "test_date_range_picker.moc"
