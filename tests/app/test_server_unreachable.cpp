// The backend gone in the middle of a run: each screen keeps what was typed and its own spinner or
// notice, one app-wide notice says the server cannot be reached while that lasts, and the app
// works again once the backend answers, without a restart. The app talks to the test server
// through a proxy that can refuse connections as a stopped server does.

#include "screen_fixture.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/chat_page.h"
#include "pages/dashboard_page.h"
#include "pages/login_page.h"
#include "pages/time_entry_table_screen.h"
#include "fault_proxy.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QPlainTextEdit>
#include <QStackedWidget>

using namespace teq;
using namespace teq::test;

class ServerUnreachableTest : public QObject {
    Q_OBJECT

    FaultProxy* m_proxy = nullptr;
    TestUser m_user;
    qint64 m_client = 0;
    qint64 m_service = 0;
    QString m_clientName;
    QString m_serviceName;

    // Every notice of this kind in the window, so that a second one would be seen too.
    static QList<QLabel*> unreachableNotices()
    {
        return testApp().window().findChildren<QLabel*>(QStringLiteral("serverUnreachableNotice"));
    }

    static bool unreachableNoticeShown()
    {
        const QList<QLabel*> notices = unreachableNotices();
        return notices.size() == 1 && notices.first()->isVisible()
               && notices.first()->text() == QStringLiteral("Cannot reach the server.");
    }

    static bool unreachableNoticeGone()
    {
        const QList<QLabel*> notices = unreachableNotices();
        return notices.size() == 1 && !notices.first()->isVisible();
    }

    void goDown() { m_proxy->setRefusing(true); }
    void comeBack() { m_proxy->setRefusing(false); }

private slots:
    void initTestCase()
    {
        Clock::pin(QDateTime(QDate(2025, 3, 20), QTime(12, 0)));
        m_proxy = new FaultProxy;
        testApp(m_proxy->url());
        m_user = createUser(1, QStringLiteral("offline"));
        const QString suffix = uniqueSuffix();
        m_clientName = QStringLiteral("Ola Offline ") + suffix;
        m_serviceName = QStringLiteral("Respite ") + suffix;
        m_client = makeClient(m_clientName);
        m_service = makeService(QStringLiteral("U") + suffix, m_serviceName);
        allowService(m_client, m_service);
        assignClient(m_user.id, m_client);
    }

    void cleanupTestCase() { Clock::unpin(); }

    void cleanup()
    {
        comeBack();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    }

    void signInFailsKeepingTheFieldsAndWorksOnceTheServerIsBack()
    {
        signOutIfSignedIn();
        auto* page = showScreen(new LoginPage);
        auto* login = page->findChild<QPushButton*>(QStringLiteral("loginButton"));
        typeInto(fieldOf(page, "emailField"), m_user.email);
        typeInto(fieldOf(page, "passwordField"), m_user.password);

        goDown();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            click(login);
            QVERIFY2(waitUntil([&] { return !noticeText("errorNotice").isEmpty(); }),
                     qPrintable(QStringLiteral("attempt %1").arg(attempt)));
            QVERIFY(waitUntil([&] { return login->isEnabled(); }));
            QVERIFY(unreachableNoticeShown());
        }
        QCOMPARE(fieldOf(page, "emailField")->text(), m_user.email);
        QCOMPARE(fieldOf(page, "passwordField")->text(), m_user.password);
        QCOMPARE(navigator().top(), page);

        comeBack();
        click(login);
        QVERIFY(waitForTop<DashboardPage>());
        QVERIFY(waitUntil([] { return unreachableNoticeGone(); }));
    }

    // The list's load fails: its spinner stays, the app-wide notice says why, and the screen
    // opened again once the server is back lists the sessions.
    void listOpenedWhileDownLoadsWhenOpenedAgain()
    {
        signIn(m_user);
        addSession(m_user.id, m_client, m_service, QStringLiteral("2025-03-03T09:00:00"),
                   QStringLiteral("2025-03-03T10:00:00"), "listed again");
        goDown();
        auto* screen = showScreen(new TimeEntryTableScreen);
        QVERIFY(waitUntil([] { return unreachableNoticeShown(); }));
        QCOMPARE(screen->findChild<QStackedWidget*>(QStringLiteral("bodyPages"))->currentIndex(), 0);

        comeBack();
        screen = showScreen(new TimeEntryTableScreen);
        auto* table = screen->findChild<RowTableView*>(QStringLiteral("timeEntryTable"));
        QVERIFY(waitUntil([&] { return table->isVisible() && table->rowModel()->rowCount() >= 1; }));
        QVERIFY(unreachableNoticeGone());
    }

    // The form's save fails at its overlap read: the form stays open with everything typed, and
    // pressing "Save" again once the server is back stores the session.
    void sessionSaveKeepsTheFormAndSavesOnceTheServerIsBack()
    {
        signIn(m_user);
        auto* screen = showScreen(new TimeEntryTableScreen);
        QVERIFY(waitUntil(
            [&] { return screen->findChild<QStackedWidget*>(QStringLiteral("bodyPages"))->currentIndex() == 1; }));
        clickChild<QPushButton>(screen, QStringLiteral("addSessionButton"));
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        STEP(chooseInDropDown(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker")), m_clientName));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_0")), m_serviceName));
        const QDateTime start(QDate(2025, 3, 18), QTime(8, 0));
        STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("startEditButton_0")), start));
        STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("endEditButton_0")),
                              start.addSecs(5400)));
        // The form may rebuild its blocks and buttons: they are looked up by name each time.
        const auto note = [&] { return form->findChild<TextField*>(QStringLiteral("noteField_0")); };
        const auto save = [&] { return form->findChild<QPushButton*>(QStringLiteral("saveButton")); };
        QTest::keyClicks(note()->plainTextEdit(), QStringLiteral("typed while offline"));

        goDown();
        click(save());
        QVERIFY(waitUntil([] { return unreachableNoticeShown(); }));
        QVERIFY(waitUntil([&] { return save() && save()->isEnabled(); }));
        QVERIFY(form->isVisible());
        QCOMPARE(note()->plainTextEdit()->toPlainText(), QStringLiteral("typed while offline"));

        comeBack();
        click(save());
        auto* ask = waitForDialog<ConfirmDialog>(QStringLiteral("Add Drive Time Entry"));
        QVERIFY(ask);
        click(ask->cancelButton());
        const Row stored =
            serviceRows(QStringLiteral("time_entries"), QStringLiteral("employee_id=eq.") + m_user.id
                                                            + QStringLiteral("&note=eq.typed%20while%20offline"));
        QCOMPARE(int(stored.size()), 1);
        QVERIFY(stored.at(0).at("start_ts") == Row("2025-03-18T08:00:00"));
        QVERIFY(unreachableNoticeGone());
    }

    // The failed send gives the text back; the same text sent once the server is back arrives.
    void chatSendKeepsTheTextAndSendsOnceTheServerIsBack()
    {
        signIn(m_user);
        auto* page = showScreen(new ChatPage);
        QVERIFY(waitUntil([&] { return page->findChild<QStackedWidget*>("chatBody")->currentIndex() != 0; }));
        auto* field = page->findChild<QPlainTextEdit*>("messageField");
        const QString text = QStringLiteral("Sent after the outage ") + uniqueSuffix();

        goDown();
        QTest::keyClicks(field, text);
        clickChild(page, "sendButton");
        QVERIFY(waitUntil([] { return !noticeText("errorNotice").isEmpty(); }));
        QVERIFY(waitUntil([&] { return field->toPlainText() == text; }));
        QVERIFY(unreachableNoticeShown());

        comeBack();
        clickChild(page, "sendButton");
        QVERIFY(waitUntil([&] {
            const QString query =
                QStringLiteral("select=id&content=eq.") + QString::fromLatin1(QUrl::toPercentEncoding(text));
            return serviceRows(QStringLiteral("messages"), query).size() == 1;
        }));
        QVERIFY(waitUntil([&] { return field->toPlainText().isEmpty(); }));
        QVERIFY(waitUntil([] { return unreachableNoticeGone(); }));
    }
};

TEQ_TEST_MAIN(ServerUnreachableTest)
#include "test_server_unreachable.moc"
