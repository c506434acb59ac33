// A list the server will not let the pages finish (a backend that ignores the offset of a page)
// is shown with a plain notice naming how many rows were read of how many, never silently short.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/time_entry_manager.h"
#include "pages/time_entry_table_screen.h"
#include "test_main.h"

#include <QRegularExpression>

using namespace teq;
using namespace teq::test;

// Checks that a list cut short by the server says so. The test stores two entries more than the
// server's row cap, then has a proxy strip the offset from requests, so asking for a later page
// brings back the first one. It passes once the notice gives both row counts and the table holds
// exactly the capped number.
class CutReadNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void aShortListSaysHowShortItIs()
    {
        FaultProxy proxy;
        testApp(proxy.url());
        // An unset, zero or non-numeric variable falls back to 1000. The value has to match the
        // server's real row limit, since the notice and the row count are both checked against it.
        const int cap = qEnvironmentVariableIntValue("TEQ_TEST_MAX_ROWS") > 0
                            ? qEnvironmentVariableIntValue("TEQ_TEST_MAX_ROWS")
                            : 1000;
        const TestUser user = createUser(1, QStringLiteral("cut"));
        const qint64 client = makeClient(QStringLiteral("Cut Client ") + uniqueSuffix());
        const qint64 service = makeService(QStringLiteral("CUT") + uniqueSuffix(), QStringLiteral("Cut"));
        Row sessions = Row::array();
        const QDateTime first(QDate(2025, 1, 1), QTime(9, 0));
        for (int index = 0; index < cap + 2; ++index)
            sessions.push_back({{"employee_id", toStd(user.id)},
                                {"client", client},
                                {"service", service},
                                {"start_ts", toStd(first.addDays(-index).toString(Qt::ISODate))},
                                {"end_ts", toStd(first.addDays(-index).addSecs(3600).toString(Qt::ISODate))}});
        insertRows(QStringLiteral("time_entries"), sessions);
        signIn(user);
        // Installed only after the inserts and the sign-in, so those requests pass unaltered. The
        // pattern needs the leading ampersand: an offset placed first in the query would stay.
        proxy.rewrite = [](const QByteArray& request) {
            static const QRegularExpression offset(QStringLiteral("&offset=\\d+"));
            return QString::fromLatin1(request).replace(offset, QString()).toLatin1();
        };

        auto* screen = showScreen(new TimeEntryTableScreen);
        // QLocale may add group separators, so 1002 can read "1,002".
        const QString expected =
            QStringLiteral("The server sent only %1 of %2 rows; this screen leaves the other 2 out.")
                .arg(QLocale().toString(cap), QLocale().toString(cap + 2));
        QVERIFY2(waitForNotice(QStringLiteral("notice"), expected), qPrintable(noticeText(QStringLiteral("notice"))));
        auto* table = screen->findChild<RowTableView*>(QStringLiteral("timeEntryTable"));
        QVERIFY(waitUntil([&] { return table->rowModel()->rowCount() == cap; }));
        saveScreenshot(QStringLiteral("cut-read-notice"));
    }
};

TEQ_TEST_MAIN(CutReadNoticeTest)
#include "test_cut_read_notice.moc"
