// Chat: the empty conversation, messages arriving live from another account, sending (empty,
// blanks, failure), relative times at their boundaries with the clock pinned, and the tab.

#include "account_screens_fixture.h"
#include "myWidgets/spinner.h"
#include "pages/chat_page.h"
#include "pages/time_entry_table_screen.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>

using namespace teq;
using namespace teq::test;

namespace {

// The search covers all descendants and returns them in object tree order, which need not be the
// order on screen; bottomBubble compares positions for that reason.
QList<ChatBubble*> bubbles(ChatPage* page)
{
    return page->findChildren<ChatBubble*>();
}

// The text must match exactly and the first match wins, so tests give their messages distinct
// contents. Null means no bubble has that text yet.
ChatBubble* bubbleWith(ChatPage* page, const QString& content)
{
    for (ChatBubble* bubble : bubbles(page))
        if (bubble->message().content == content) return bubble;
    return nullptr;
}

// Each try stores its lookup in found, so after a wait that ran out the result is null and the
// caller has to check it.
ChatBubble* waitForBubble(ChatPage* page, const QString& content)
{
    ChatBubble* found = nullptr;
    waitUntil([&] { return (found = bubbleWith(page, content)) != nullptr; });
    return found;
}

// The bubble drawn lowest on the screen.
ChatBubble* bottomBubble(ChatPage* page)
{
    // y() is relative to the parent widget, so the comparison relies on the bubbles sharing one
    // parent.
    ChatBubble* lowest = nullptr;
    for (ChatBubble* bubble : bubbles(page))
        if (!lowest || bubble->y() > lowest->y()) lowest = bubble;
    return lowest;
}

// Counts rows in the database instead of bubbles, so a message that was stored but not yet shown
// is included.
int messageCount(const QString& profileId)
{
    return int(serviceRows("messages", "select=id&profile_id=eq." + profileId).size());
}

// The moment as text with its zone, as the database answers for created_at.
std::string momentText(const QDateTime& moment)
{
    // Converting to UTC makes Qt end the text with Z; local time would be written without any
    // offset, and the moment would be ambiguous.
    return moment.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

// One account serves all the tests, and each of them opens a fresh page. Messages stay in the
// table from test to test, so the checks look for a particular text or compare counts before and
// after.
class ChatPageTest : public QObject {
    Q_OBJECT

    TestUser me;
    // Set by openChat(), which must run before the helpers below, since they use the pointer
    // unchecked.
    ChatPage* page = nullptr;

    QPlainTextEdit* messageField() const { return page->findChild<QPlainTextEdit*>("messageField"); }
    // Key clicks insert into whatever the field already holds, hence the clearing first.
    void send(const QString& text)
    {
        messageField()->clear();
        QTest::keyClicks(messageField(), text);
        clickChild(page, "sendButton");
    }
    // Any index other than 0 counts, so an empty conversation passes as well as one with messages.
    bool feedArrived() const { return page->findChild<QStackedWidget*>("chatBody")->currentIndex() != 0; }

    // Signs in every time, because failedSendKeepsWhatWasTyped() leaves the session signed out.
    void openChat()
    {
        signIn(me);
        page = showScreen(new ChatPage);
        QVERIFY(waitUntil([&] { return feedArrived(); }));
    }

private slots:
    void initTestCase() { me = createUser(1, "chatter"); }

    // Qt runs this after every test, even a failed one, so a pinned time cannot leak into the
    // next.
    void cleanup() { Clock::unpin(); }

    // Tests run one after another, so clearing the table here cannot disturb another test.
    void emptyTableInvitesToStart()
    {
        // The filter matches every row that has an id. It runs before the page opens, so the first
        // delivery is already empty.
        QCOMPARE(serviceRequest("DELETE", "/rest/v1/messages?id=not.is.null").status, 204);
        openChat();
        auto* invitation = page->findChild<QLabel*>("emptyChat");
        QVERIFY(waitUntil([&] { return invitation->isVisible(); }));
        QCOMPARE(invitation->text(), QString("Start your conversation now :)"));
        QVERIFY(page->findChild<QWidget*>("messageBar")->isVisible());
        QVERIFY(bubbles(page).isEmpty());
    }

    void messageFromAnotherAccountArrivesWithoutAnyAction()
    {
        const TestUser other = createUser(1, "otherone");
        openChat();
        const nlohmann::ordered_json row = {{"profile_id", toStd(other.id)}, {"content", "Hello from the other side"}};
        // The other account's token goes with the request, while the page stays signed in as me
        // and is not touched.
        const auto sent = request("POST", "/rest/v1/messages", QByteArray::fromStdString(row.dump()), other.accessToken);
        QCOMPARE(sent.status, 201);

        ChatBubble* bubble = waitForBubble(page, "Hello from the other side");
        QVERIFY(bubble);
        QVERIFY(!bubble->message().isMine);
        QCOMPARE(bottomBubble(page), bubble);
        // The author's name replaces the avatar's spinner once the profile has arrived.
        QVERIFY(waitUntil([&] {
            // Looked up afresh on each try, so the check does not depend on the earlier bubble
            // surviving an update of the list.
            ChatBubble* current = bubbleWith(page, "Hello from the other side");
            return current && !current->findChild<Spinner*>();
        }));
    }

    void sentMessageArrivesThroughTheFeed()
    {
        openChat();
        send("Morning, team");
        // The field is already empty when the click returns, without waiting for the message to
        // come back.
        QCOMPARE(messageField()->toPlainText(), QString());
        ChatBubble* bubble = waitForBubble(page, "Morning, team");
        QVERIFY(bubble);
        QVERIFY(bubble->message().isMine);
        QCOMPARE(bubble->message().profileId, me.id);
        // A bubble can exist before the layout has placed it, so its position is waited for.
        QVERIFY(waitUntil([&] { return bottomBubble(page) == bubbleWith(page, "Morning, team"); }));
    }

    void emptyFieldSendsNothingButBlanksAreSent()
    {
        openChat();
        // Earlier tests may have stored messages for this account, so only the difference from
        // this count means anything.
        const int before = messageCount(me.id);
        clickChild(page, "sendButton");
        // There is no event to wait for when nothing should happen; the pause gives a mistaken
        // insert time to reach the table.
        QTest::qWait(300);
        QCOMPARE(messageCount(me.id), before);

        send("   ");
        QVERIFY(waitUntil([&] { return messageCount(me.id) == before + 1; }));
        QVERIFY(waitForBubble(page, "   "));
    }

    void failedSendKeepsWhatWasTyped()
    {
        openChat();
        // Signed out underneath the screen: the database refuses a message in nobody's name.
        awaitVoid(teq::supabase().auth().signOut());
        send("Do not lose me");
        QVERIFY(waitUntil([] { return !noticeText("errorNotice").isEmpty(); }));
        // A successful send empties the field. Waiting allows the text to be put back only once
        // the failure is known.
        QVERIFY(waitUntil([&] { return messageField()->toPlainText() == "Do not lose me"; }));
    }

    void relativeTimesAtTheirBoundaries_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("text");
        // 44 s and 45 s sit on either side of the step from "now" to "1m". The products are
        // computed as int before the cast: 36 h gives 129,600,000, which fits, but 597 h or more
        // would overflow.
        QTest::newRow("44 s") << qint64(44'000) << "now";
        QTest::newRow("45 s") << qint64(45'000) << "1m";
        QTest::newRow("89 min") << qint64(89 * 60'000) << "~1h";
        QTest::newRow("36 h") << qint64(36 * 3'600'000) << "~1d";
    }

    void relativeTimesAtTheirBoundaries()
    {
        QFETCH(qint64, ageMs);
        QFETCH(QString, text);
        // The pinned time lies a minute behind the real one, so a page reading the real clock
        // would see the 44 s message as 104 s old and fail.
        const QDateTime now = QDateTime::currentDateTime().addSecs(-60);
        Clock::pin(now);
        // Messages from the previous data rows are still in the table, so the age is made part of
        // the text to find the right bubble.
        const QString content = QString("aged %1 ms").arg(ageMs);
        insertRows("messages", nlohmann::ordered_json{{"profile_id", toStd(me.id)},
                                                      {"content", toStd(content)},
                                                      {"created_at", momentText(now.addMSecs(-ageMs))}});
        openChat();
        ChatBubble* bubble = waitForBubble(page, content);
        QVERIFY(bubble);
        QCOMPARE(bubble->findChild<QLabel*>("bubbleTime")->text(), text);
    }

    void timeEntriesTabLeavesTheChatForGood()
    {
        openChat();
        // Taken with the chat on top. An equal depth at the end shows that the table screen
        // replaced the chat instead of being pushed over it.
        const int depth = navigator().depth();
        QTabBar* tabs = page->tabBar();
        QCOMPARE(tabs->tabText(0), QString("Time Entries"));
        QCOMPARE(tabs->tabText(1), QString("Chat"));
        QCOMPARE(tabs->currentIndex(), 1);
        // Clicking the tab that is already current must leave the same page on top.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(navigator().top(), page);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QVERIFY(waitForTop<TimeEntryTableScreen>());
        QCOMPARE(navigator().depth(), depth);
    }
};

TEQ_TEST_MAIN(ChatPageTest)
#include "test_chat_page.moc"
