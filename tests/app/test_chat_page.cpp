// Chat: the empty conversation, messages arriving live from another account, sending (empty,
// blanks, failure, too long), relative times at their boundaries with the clock pinned, bursts
// of inserts and deletions drawn in order, the width bubbles take, and the tab.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/chat_message_list.h"
#include "pages/chat_page.h"
#include "pages/dashboard_page.h"
#include "pages/time_entry_table_screen.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "test_main.h"

#include <QAccessible>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>

using namespace teq;
using namespace teq::test;

namespace {

using Bubble = ChatMessageList::DrawnBubble;

ChatMessageList* messageList(ChatPage* page)
{
    return page->findChild<ChatMessageList*>();
}

// The bubbles as drawn, top to bottom.
QList<Bubble> bubbles(ChatPage* page)
{
    return messageList(page)->drawnBubbles();
}

std::optional<Bubble> bubbleWith(ChatPage* page, const QString& content)
{
    for (const Bubble& bubble : bubbles(page))
        if (bubble.message.content == content) return bubble;
    return std::nullopt;
}

std::optional<Bubble> waitForBubble(ChatPage* page, const QString& content)
{
    std::optional<Bubble> found;
    waitUntil([&] { return (found = bubbleWith(page, content)).has_value(); });
    return found;
}

// The bubble drawn lowest on the screen, when it is in sight.
std::optional<Bubble> bottomBubble(ChatPage* page)
{
    const QList<Bubble> drawn = bubbles(page);
    if (drawn.isEmpty()) return std::nullopt;
    const Bubble& lowest = drawn.last();
    for (const Bubble& bubble : drawn)
        if (bubble.row.top() > lowest.row.top()) return std::nullopt;
    const QRect viewport = messageList(page)->viewport()->rect();
    if (!viewport.contains(lowest.bubble)) return std::nullopt;
    return lowest;
}

bool isBottom(ChatPage* page, const QString& content)
{
    const std::optional<Bubble> bottom = bottomBubble(page);
    return bottom && bottom->message.content == content;
}

// Tests run one after another, so clearing the table here cannot disturb another test.
void clearMessages()
{
    QCOMPARE(serviceRequest("DELETE", "/rest/v1/messages?id=not.is.null").status, 204);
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

class ChatPageTest : public QObject {
    Q_OBJECT

    TestUser me;
    ChatPage* page = nullptr;
    FaultProxy* proxy = nullptr;  // between the app and the server: counts and refuses requests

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

    // The chat opened with no earlier chat screen left to send requests: the proxy's record
    // starts with this screen.
    void openChatAlone()
    {
        signIn(me);
        showScreen(new QWidget);
        proxy->forgetRequests();
        page = showScreen(new ChatPage);
        QVERIFY(waitUntil([&] { return feedArrived(); }));
    }

private slots:
    void initTestCase()
    {
        proxy = new FaultProxy;
        testApp(proxy->url());
        me = createUser(1, "chatter");
    }

    void cleanup()
    {
        Clock::unpin();
        proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
    }

    void emptyTableInvitesToStart()
    {
        clearMessages();
        openChat();
        auto* invitation = page->findChild<QLabel*>("emptyChat");
        QVERIFY(waitUntil([&] { return invitation->isVisible(); }));
        QCOMPARE(invitation->text(), QString("Start your conversation now :)"));
        QVERIFY(page->findChild<QWidget*>("messageBar")->isVisible());
        QVERIFY(!messageList(page)->isVisible());
        QCOMPARE(messageList(page)->messageCount(), 0);
    }

    void messageFromAnotherAccountArrivesWithoutAnyAction()
    {
        const TestUser other = createUser(1, "otherone");
        openChat();
        const nlohmann::ordered_json row = {{"profile_id", toStd(other.id)}, {"content", "Hello from the other side"}};
        const auto sent =
            request("POST", "/rest/v1/messages", QByteArray::fromStdString(row.dump()), other.accessToken);
        QCOMPARE(sent.status, 201);

        const std::optional<Bubble> bubble = waitForBubble(page, "Hello from the other side");
        QVERIFY(bubble);
        QVERIFY(!bubble->message.isMine);
        QVERIFY(waitUntil([&] { return isBottom(page, "Hello from the other side"); }));
        // The author's name replaces the avatar's spinner once the profile has arrived.
        QVERIFY(waitUntil([&] {
            const std::optional<Bubble> current = bubbleWith(page, "Hello from the other side");
            return current && current->authorShown;
        }));
    }

    void sentMessageArrivesThroughTheFeed()
    {
        openChat();
        send("Morning, team");
        QCOMPARE(messageField()->toPlainText(), QString());
        const std::optional<Bubble> bubble = waitForBubble(page, "Morning, team");
        QVERIFY(bubble);
        QVERIFY(bubble->message.isMine);
        QCOMPARE(bubble->message.profileId, me.id);
        QVERIFY(waitUntil([&] { return isBottom(page, "Morning, team"); }));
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
        const QDateTime now = QDateTime::currentDateTime().addSecs(-60);
        Clock::pin(now);
        const QString content = QString("aged %1 ms").arg(ageMs);
        insertRows("messages", nlohmann::ordered_json{{"profile_id", toStd(me.id)},
                                                      {"content", toStd(content)},
                                                      {"created_at", momentText(now.addMSecs(-ageMs))}});
        openChat();
        const std::optional<Bubble> bubble = waitForBubble(page, content);
        QVERIFY(bubble);
        QCOMPARE(bubble->time, text);
    }

    // Pasted text over the limit is refused before anything is sent and stays in the field; the
    // limit counts characters as the database does, so 4,000 emoji (8,000 UTF-16 units) go.
    void longMessagesAreRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("4,000 letters") << QString(4000, QChar('a')) << QString();
        QTest::newRow("4,001 letters") << QString(4001, QChar('b'))
                                       << "A message can hold at most 4,000 characters; this one has 4,001.";
        QTest::newRow("4,000 emoji") << QString::fromUcs4(std::u32string(4000, U'\U0001F600').c_str()) << QString();
        QTest::newRow("50,000 letters") << QString(50'000, QChar('c'))
                                        << "A message can hold at most 4,000 characters; this one has 50,000.";
    }

    void longMessagesAreRefusedBeforeSending()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        openChat();
        const int before = messageCount(me.id);
        messageField()->clear();
        messageField()->insertPlainText(text);  // as pasted
        clickChild(page, "sendButton");
        if (refusal.isEmpty()) {
            QVERIFY(waitUntil([&] { return messageCount(me.id) == before + 1; }));
            QVERIFY(waitForBubble(page, text));
            QCOMPARE(messageField()->toPlainText(), QString());
            return;
        }
        QVERIFY(waitForNotice("errorNotice", refusal));
        if (text.size() == kMaxMessageLength + 1) saveScreenshot(QStringLiteral("chat_message_too_long"));
        QCOMPARE(messageField()->toPlainText(), text);
        QTest::qWait(300);
        QCOMPARE(messageCount(me.id), before);
    }

    // Any other client is held to the same limit by the database.
    void databaseRefusesLongerMessages()
    {
        const auto post = [&](int length) {
            const nlohmann::ordered_json row = {{"profile_id", toStd(me.id)}, {"content", std::string(length, 'd')}};
            return request("POST", "/rest/v1/messages", QByteArray::fromStdString(row.dump()), me.accessToken);
        };
        QCOMPARE(post(4000).status, 201);
        const HttpResult refused = post(4001);
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.json().value("code", ""), std::string("23514"));
        const auto edit = serviceRequest(
            "PATCH", "/rest/v1/messages?profile_id=eq." + me.id,
            QByteArray::fromStdString(nlohmann::ordered_json{{"content", std::string(4001, 'e')}}.dump()));
        QCOMPARE(edit.status, 400);
    }

    // Many changes at once (a bulk insert, an account's messages deleted, an edit that moves a
    // message) are drawn in the order of their times, the newest at the bottom.
    void burstsAndDeletionsAreDrawnInOrder()
    {
        const TestUser other = createUser(1, "burster");
        clearMessages();
        openChat();
        // In the past, as every stored message is: other tests take the newest for the one just sent.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int index = 0; index < 300; ++index)
            rows.push_back({{"profile_id", toStd(index % 2 ? other.id : me.id)},
                            {"content", toStd(QString("burst %1").arg(index))},
                            {"created_at", momentText(start.addSecs(index))}});
        // One far older than the rest lands above them, not at the bottom.
        rows.push_back({{"profile_id", toStd(other.id)},
                        {"content", "from long ago"},
                        {"created_at", momentText(start.addDays(-30))}});
        insertRows("messages", rows);
        const auto drawnAsStored = [&] {
            const Row stored = serviceRows("messages", "select=content&order=created_at.asc,id.asc");
            const QList<Bubble> drawn = bubbles(page);
            if (drawn.size() != qsizetype(stored.size())) return false;
            for (qsizetype index = 0; index < drawn.size(); ++index) {
                if (toStd(drawn[index].message.content) != stored.at(size_t(index)).at("content").get<std::string>())
                    return false;
                if (index > 0 && drawn[index].row.top() < drawn[index - 1].row.bottom()) return false;
            }
            return true;
        };
        QVERIFY(waitUntil(drawnAsStored));
        QVERIFY(isBottom(page, "burst 299"));

        // An edit that moves the oldest to the newest.
        const auto moved =
            serviceRequest("PATCH", "/rest/v1/messages?content=eq.from%20long%20ago",
                           QByteArray::fromStdString(nlohmann::ordered_json{
                               {"content", "moved to now"}, {"created_at", momentText(start.addSecs(400))}}
                                                         .dump()));
        QCOMPARE(moved.status, 204);
        QVERIFY(waitUntil([&] { return isBottom(page, "moved to now"); }));
        QVERIFY(!bubbleWith(page, "from long ago"));
        QVERIFY(drawnAsStored());

        // The other account's messages go (as when it is deleted); the rest stays in place.
        QCOMPARE(serviceRequest("DELETE", "/rest/v1/messages?profile_id=eq." + other.id).status, 204);
        // The 151 deletions may come in several deliveries: wait for the whole list, not its last two.
        QVERIFY(waitUntil([&] { return !bubbleWith(page, "moved to now") && drawnAsStored(); }, 30000));
        QVERIFY(isBottom(page, "burst 298"));
        for (const Bubble& bubble : bubbles(page)) QVERIFY(bubble.message.profileId != other.id);
    }

    // A conversation of many messages by a few people reads each person's profile once, however
    // the messages came (the first list, a burst, one by one).
    void eachAuthorIsReadOnce()
    {
        const QList<TestUser> authors = {createUser(1, "first"), createUser(1, "second"), createUser(1, "third")};
        clearMessages();
        const auto messagesOf = [&](const QList<TestUser>& from, int count, const QString& prefix) {
            nlohmann::ordered_json rows = nlohmann::ordered_json::array();
            for (int index = 0; index < count; ++index)
                rows.push_back({{"profile_id", toStd(from[index % from.size()].id)},
                                {"content", toStd(QString("%1 %2").arg(prefix).arg(index))},
                                {"created_at", momentText(QDateTime::currentDateTime().addSecs(index - 1000))}});
            insertRows("messages", rows);
        };
        messagesOf({authors[0], authors[1]}, 40, "stored");
        openChatAlone();
        messagesOf(authors, 90, "burst");
        for (int index = 0; index < 3; ++index)
            insertRows("messages", nlohmann::ordered_json{{"profile_id", toStd(authors[index].id)},
                                                          {"content", toStd(QString("single %1").arg(index))}});
        QVERIFY(waitUntil([&] {
            const QList<Bubble> drawn = bubbles(page);
            return drawn.size() == 133
                   && std::all_of(drawn.begin(), drawn.end(), [](const Bubble& b) { return b.authorShown; });
        }));
        QCOMPARE(proxy->count("GET /rest/v1/profiles"), 3);
    }

    // A failed read of an author leaves the avatar a spinner and the message shown; the next
    // delivery reads the author again.
    void authorThatCouldNotBeReadIsTriedWithTheNextDelivery()
    {
        const TestUser other = createUser(1, "unread");
        clearMessages();
        insertRows("messages",
                   nlohmann::ordered_json{{"profile_id", toStd(other.id)}, {"content", "before the failure"}});
        proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/profiles") ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        openChatAlone();
        QVERIFY(waitForBubble(page, "before the failure"));
        QVERIFY(waitUntil([&] { return proxy->count("GET /rest/v1/profiles") >= 1; }));
        QTest::qWait(500);
        QVERIFY(!bubbleWith(page, "before the failure")->authorShown);
        // Not read again and again: only a delivery tries again.
        const int reads = proxy->count("GET /rest/v1/profiles");
        QTest::qWait(500);
        QCOMPARE(proxy->count("GET /rest/v1/profiles"), reads);

        proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        insertRows("messages", nlohmann::ordered_json{{"profile_id", toStd(me.id)}, {"content", "after the failure"}});
        QVERIFY(waitUntil([&] {
            const std::optional<Bubble> bubble = bubbleWith(page, "before the failure");
            return bubble && bubble->authorShown;
        }));
        QVERIFY(bubbleWith(page, "after the failure"));
    }

    // A long message takes the width of the window, up to the blank kept beside it; a short one
    // stays as wide as its text. Checked on the drawn list, in a wide window.
    void bubblesTakeTheWidthTheyAreGiven()
    {
        const TestUser other = createUser(1, "wide");
        testApp().window().resize(1280, 900);
        clearMessages();
        openChat();
        const QString words =
            QString("a long line of words that wraps only where the bubble runs out of room ").repeated(12);
        const QDateTime start = QDateTime::currentDateTime().addSecs(-10);
        insertRows("messages", nlohmann::ordered_json::array({{{"profile_id", toStd(other.id)},
                                                               {"content", toStd("theirs " + words)},
                                                               {"created_at", momentText(start)}},
                                                              {{"profile_id", toStd(me.id)},
                                                               {"content", toStd("mine " + words)},
                                                               {"created_at", momentText(start.addSecs(1))}},
                                                              {{"profile_id", toStd(other.id)},
                                                               {"content", "short"},
                                                               {"created_at", momentText(start.addSecs(2))}}}));
        QVERIFY(waitUntil([&] { return isBottom(page, "short") && bubbleWith(page, "short")->authorShown; }));
        saveScreenshot(QStringLiteral("chat_wide_window"));
        ChatMessageList* list = messageList(page);
        const int width = list->viewport()->width();
        QVERIFY2(width >= 1200, qPrintable(QString::number(width)));
        const QImage drawn = list->viewport()->grab().toImage();

        const Bubble theirs = *bubbleWith(page, "theirs " + words);
        const Bubble mine = *bubbleWith(page, "mine " + words);
        const Bubble shortOne = *bubbleWith(page, "short");
        for (const Bubble& bubble : {theirs, mine}) {
            QVERIFY2(bubble.bubble.width() > width - 300, qPrintable(QString::number(bubble.bubble.width())));
            QVERIFY(bubble.bubble.height() > 3 * list->fontMetrics().height());  // wrapped in lines
        }
        QVERIFY(shortOne.bubble.width() < 120);
        // Theirs from the left after the avatar; the time and 60 pixels stay blank on the right.
        QCOMPARE(theirs.bubble.left(), shortOne.bubble.left());
        QVERIFY(theirs.avatar.right() < theirs.bubble.left());
        QVERIFY(theirs.bubble.right() + 12 + 60 < width);
        // Mine from the right, the same blank on the left.
        QVERIFY(mine.avatar.isEmpty());
        QVERIFY(mine.bubble.right() > width - 30);
        QVERIFY(mine.bubble.left() > 60 + 12);
        // Drawn where they are said to be, in their colours.
        const auto colourAt = [&](const QRect& bubble) {
            return drawn.pixelColor(QPoint(bubble.left() + 4, bubble.center().y()) * drawn.devicePixelRatio());
        };
        QCOMPARE(colourAt(theirs.bubble), QColor(0xE0, 0xE0, 0xE0));
        QCOMPARE(colourAt(mine.bubble), appTheme().primary);
        QCOMPARE(
            drawn.pixelColor(QPoint(theirs.bubble.right() + 80, theirs.bubble.top() + 4) * drawn.devicePixelRatio()),
            list->viewport()->palette().color(QPalette::Window));
    }

    // A reader who scrolled up to older messages stays there when one arrives; at the bottom the
    // view follows the newest.
    void viewFollowsTheNewestUnlessScrolledUp()
    {
        testApp().window().resize(1000, 600);
        clearMessages();
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int index = 0; index < 40; ++index)
            rows.push_back({{"profile_id", toStd(me.id)},
                            {"content", toStd(QString("older %1").arg(index))},
                            {"created_at", momentText(QDateTime::currentDateTime().addSecs(index - 100))}});
        insertRows("messages", rows);
        openChat();
        QVERIFY(waitUntil([&] { return isBottom(page, "older 39"); }));

        QScrollBar* bar = messageList(page)->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QTest::mouseClick(messageList(page)->viewport(), Qt::LeftButton);
        for (int step = 0; step < 100 && bar->value() > 0; ++step) QTest::keyClick(messageList(page), Qt::Key_PageUp);
        QCOMPARE(bar->value(), 0);
        const QString topMessage = bubbles(page).first().message.content;
        insertRows("messages", nlohmann::ordered_json{{"profile_id", toStd(me.id)}, {"content", "while reading"}});
        QVERIFY(waitForBubble(page, "while reading"));
        QCOMPARE(bar->value(), 0);
        QVERIFY(bubbles(page).first().row.top() >= 0);
        QCOMPARE(bubbles(page).first().message.content, topMessage);

        for (int step = 0; step < 100 && bar->value() < bar->maximum(); ++step)
            QTest::keyClick(messageList(page), Qt::Key_PageDown);
        insertRows("messages", nlohmann::ordered_json{{"profile_id", toStd(me.id)}, {"content", "at the bottom"}});
        QVERIFY(waitUntil([&] { return isBottom(page, "at the bottom"); }));
    }

    // A screen reader reads the painted conversation as a list of the messages in sight, each
    // with its author, time and text; scrolling changes which ones.
    void screenReaderReadsTheMessagesInSight()
    {
        testApp().window().resize(1000, 600);
        clearMessages();
        const TestUser other = createUser(1, "reader");
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int index = 0; index < 40; ++index)
            rows.push_back({{"profile_id", toStd(index % 2 ? me.id : other.id)},
                            {"content", toStd(QString("spoken %1").arg(index))},
                            {"created_at", momentText(QDateTime::currentDateTime().addSecs(index - 100))}});
        insertRows("messages", rows);
        openChat();
        QVERIFY(waitUntil([&] { return isBottom(page, "spoken 39"); }));
        QVERIFY(waitUntil([&] {
            const auto shown = bubbles(page);
            return std::all_of(shown.begin(), shown.end(), [](const Bubble& bubble) { return bubble.authorShown; });
        }));

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(messageList(page));
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QString("Messages"));
        const auto readItems = [&] {
            QStringList read;
            for (int index = 0; index < list->childCount(); ++index) {
                QAccessibleInterface* item = list->child(index);
                if (!item || item->role() != QAccessible::ListItem || list->indexOfChild(item) != index)
                    return QStringList();
                read << item->text(QAccessible::Name);
            }
            return read;
        };
        QStringList read = readItems();
        QVERIFY(read.size() >= 3 && read.size() < 40);
        const QString time = bubbleWith(page, "spoken 39")->time;
        QCOMPARE(read.last(), "You, " + time + ": spoken 39");
        QCOMPARE(read.at(read.size() - 2), "reader, " + bubbleWith(page, "spoken 38")->time + ": spoken 38");

        QScrollBar* bar = messageList(page)->verticalScrollBar();
        QTest::mouseClick(messageList(page)->viewport(), Qt::LeftButton);
        for (int step = 0; step < 100 && bar->value() > 0; ++step) QTest::keyClick(messageList(page), Qt::Key_PageUp);
        read = readItems();
        QVERIFY(!read.isEmpty());
        QCOMPARE(read.first(), "reader, " + bubbleWith(page, "spoken 0")->time + ": spoken 0");
        QVERIFY(!read.contains("You, " + time + ": spoken 39"));
    }

    // A message stored before the length limit is drawn cut at the limit, so that one huge row
    // cannot stall the conversation.
    void messageOverTheLimitIsDrawnCut()
    {
        std::vector<std::optional<Message>> messages;
        for (const int length : {5'000'000, kMaxMessageLength + 1, kMaxMessageLength}) {
            Message message;
            message.id = QString::number(length);
            message.content = QString(length, QChar('w'));
            message.createdAt = QDateTime::currentDateTime();
            messages.push_back(message);
        }
        ChatMessageList list([](const QString&) { return nullptr; });
        list.resize(900, 600);
        list.setMessages(std::move(messages));
        const QList<Bubble> drawn = list.drawnBubbles();  // oldest first: 4,000, 4,001, 5,000,000
        QCOMPARE(drawn.size(), 3);
        QCOMPARE(drawn[2].message.content.size(), 5'000'000);  // kept whole, e.g. for "Copy"
        QCOMPARE(drawn[2].bubble.size(), drawn[1].bubble.size());  // both cut to the same text
        QVERIFY(drawn[2].bubble.height() <= drawn[0].bubble.height() + 2 * list.fontMetrics().height());
        QVERIFY(!list.grab().isNull());
    }

    void timeEntriesTabLeavesTheChatForGood()
    {
        openChat();
        const int depth = navigator().depth();
        QTabBar* tabs = page->tabBar();
        QCOMPARE(shownText(tabs->tabText(0)), QString("Time Entries"));
        QCOMPARE(shownText(tabs->tabText(1)), QString("Chat"));
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(navigator().top(), page);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QVERIFY(waitForTop<TimeEntryTableScreen>());
        QVERIFY(!navigator().contains(page));
        // The chat was the whole history (as after registration): the time entries open over the
        // dashboard, and their back arrow leads there.
        QCOMPARE(depth, 1);
        QCOMPARE(navigator().depth(), 2);
        QVERIFY(qobject_cast<DashboardPage*>(navigator().history().first()));
        clickChild(navigator().top(), QStringLiteral("backButton"));
        QVERIFY(waitForTop<DashboardPage>());
    }

    // Opened over other screens, the chat gives its place to the time entries.
    void timeEntriesTabReplacesTheChatOverOtherScreens()
    {
        openChat();
        navigator().replaceAll(new QWidget);
        navigator().push(page = new ChatPage);
        QVERIFY(waitUntil([&] { return feedArrived(); }));
        QTabBar* tabs = page->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QVERIFY(waitForTop<TimeEntryTableScreen>());
        QCOMPARE(navigator().depth(), 2);
        QVERIFY(!navigator().contains(page));
        QVERIFY(!qobject_cast<DashboardPage*>(navigator().history().first()));
    }
};

TEQ_TEST_MAIN(ChatPageTest)
#include "test_chat_page.moc"
