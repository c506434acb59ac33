// The chat's records: what a row must hold to become a Message or a Profile, and a delivery
// holding a row that cannot become a Message.

#include "models/message.h"
#include "models/profile.h"
#include "pages/chat_page.h"
#include "utils/debug_log.h"
#include "test_main.h"

#include <QtTest/QTest>
#include <stdexcept>

using namespace teq;
using supabase::Row;

namespace {

// Fills all four columns with text, so the row is valid by itself; the refusal tests then break
// one column at a time.
Row messageRow(const char* id, const char* author, const char* content, const char* createdAt)
{
    return Row{{"id", id}, {"profile_id", author}, {"content", content}, {"created_at", createdAt}};
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after.
class ChatModelsTest : public QObject {
    Q_OBJECT

private slots:
    void messageFromARow()
    {
        const Row row = messageRow("m1", "me", "Hello", "2025-03-07T15:05:00.250");
        const Message mine = Message::fromMap(row, "me");
        QCOMPARE(mine.id, QString("m1"));
        QCOMPARE(mine.profileId, QString("me"));
        QCOMPARE(mine.content, QString("Hello"));
        // A created_at without a zone is read as local time, and its .250 must survive as 250
        // milliseconds.
        QCOMPARE(mine.createdAt, QDateTime(QDate(2025, 3, 7), QTime(15, 5, 0, 250)));
        QVERIFY(mine.isMine);
        // The same row read for another user: isMine depends on the id passed in, not on the row
        // alone.
        QVERIFY(!Message::fromMap(row, "someone else").isMine);
    }

    // The database keeps created_at with its zone; the moment it names is what counts.
    void createdAtWithAnOffsetNamesItsMoment()
    {
        const Message message = Message::fromMap(messageRow("m1", "a", "x", "2025-03-07T21:05:00.123456+00:00"), "b");
        // On this date Chicago is six hours behind UTC, so 21:05 becomes 15:05, and .123456 is cut
        // to 123 ms. This holds only when the process runs in that zone.
        QCOMPARE(message.createdAt, QDateTime(QDate(2025, 3, 7), QTime(15, 5, 0, 123)));  // America/Chicago
        // QDateTime compares moments, so a value left in UTC would pass the check above; the local
        // form needs its own.
        QCOMPARE(message.createdAt.timeSpec(), Qt::LocalTime);
    }

    void rowsThatCannotBeMessages_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("remove");  // else: a number instead of text
        // Four columns with two faults each give eight cases.
        for (const char* column : {"id", "profile_id", "content", "created_at"}) {
            QTest::newRow(qPrintable(QString("%1 missing").arg(column))) << QString(column) << true;
            QTest::newRow(qPrintable(QString("%1 not text").arg(column))) << QString(column) << false;
        }
    }

    void rowsThatCannotBeMessages()
    {
        QFETCH(QString, column);
        QFETCH(bool, remove);
        Row row = messageRow("m1", "a", "x", "2025-03-07T15:05:00");
        if (remove)
            row.erase(column.toStdString());
        else
            row[column.toStdString()] = 7;
        // An exception of another type fails the test too.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Message::fromMap(row, "a"));
    }

    void unreadableTimestampIsRefused()
    {
        // The value is text, so it gets past the kind of fault tried above and has to be refused
        // for its content.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Message::fromMap(messageRow("m1", "a", "x", "yesterday"), "a"));
    }

    void profileFromARow()
    {
        // A null full_name and a numeric badge do not stop the profile from being read.
        const Profile profile = Profile::fromMap(Row{{"id", "u1"},
                                                     {"username", "pat"},
                                                     {"full_name", nullptr},
                                                     {"badge", 1},
                                                     {"created_at", "2025-01-02T03:04:05"}});
        QCOMPARE(profile.id, QString("u1"));
        QCOMPARE(profile.username, QString("pat"));
        QCOMPARE(profile.createdAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument,
            Profile::fromMap(Row{{"id", "u1"}, {"username", nullptr}, {"created_at", "2025-01-02T03:04:05"}}));
    }

    void deliveryKeepsTheRowsThatCanBeRead()
    {
        // Lines logged by earlier tests would otherwise upset the count of one below.
        clearDebugLogLines();
        Row rows = Row::array();
        rows.push_back(messageRow("m3", "a", "newest", "2025-03-07T15:07:00"));
        // Lacks content and sits between two good rows, so a delivery abandoned at the first bad
        // row would yield one message, not two.
        rows.push_back(Row{{"id", "m2"}, {"profile_id", "a"}, {"created_at", "2025-03-07T15:06:00"}});
        rows.push_back(messageRow("m1", "me", "oldest", "2025-03-07T15:05:00"));

        QList<Message> messages;
        for (const Row& row : rows)
            if (const std::optional<Message> message = ChatPage::messageOf(row, "me")) messages.append(*message);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].content, QString("newest"));
        QCOMPARE(messages[1].content, QString("oldest"));
        QVERIFY(messages[1].isMine);
        const QStringList lines = debugLogLines();
        QCOMPARE(lines.size(), 1);
        // The log line has to name the column at fault.
        QVERIFY2(lines[0].startsWith("Chat: skipped a message row: ") && lines[0].contains("content"),
                 qPrintable(lines[0]));
    }
};

// The moc include below is needed because a Q_OBJECT class is defined in this .cpp.
TEQ_TEST_MAIN(ChatModelsTest)
#include "test_chat_models.moc"
