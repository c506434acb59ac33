// Audit texts of session edits and deletions: which values count as changed, and the texts.
#include "pages/entry_audit.h"
#include "test_main.h"

#include <QtTest/QTest>

using Row = nlohmann::ordered_json;

// QtTest keeps table cells in a QVariant, so addColumn<Row> and QFETCH(Row) need this type
// declared as a metatype.
Q_DECLARE_METATYPE(Row)

class TestEntryAudit : public QObject {
    Q_OBJECT

private slots:
    // Each row gives an edited value, a stored value and whether they count as equal. The date
    // rows compare the moment and not its spelling, while empty text, the word null and a missing
    // value stay distinct.
    void valuesEqual_data()
    {
        QTest::addColumn<Row>("edited");
        QTest::addColumn<Row>("stored");
        QTest::addColumn<bool>("equal");

        QTest::newRow("ISO with and without milliseconds")
            << Row("2025-03-07T09:00:00.000") << Row("2025-03-07T09:00:00") << true;
        QTest::newRow("ISO with microseconds vs space form")
            << Row("2025-03-07T09:00:00.123456") << Row("2025-03-07 09:00:00.123456") << true;
        QTest::newRow("ISO a microsecond apart")
            << Row("2025-03-07T09:00:00.123457") << Row("2025-03-07T09:00:00.123456") << false;
        // A comparison cut to milliseconds would call these equal, since both have .000 there. The
        // 250 microseconds must still count as a change.
        QTest::newRow("ISO microseconds vs none")
            << Row("2025-03-07T09:00:00.000") << Row("2025-03-07T09:00:00.000250") << false;
        QTest::newRow("ISO trailing zeros of the fraction")
            << Row("2025-03-07T09:00:00.1234") << Row("2025-03-07T09:00:00.123400") << true;
        QTest::newRow("ISO one minute apart") << Row("2025-03-07T09:01:00.000") << Row("2025-03-07T09:00:00") << false;
        // The two print differently, as 0.0 and 0, so numbers have to be compared by value and not
        // by their text.
        QTest::newRow("0.0 vs 0") << Row(0.0) << Row(0) << true;
        QTest::newRow("5 vs 5.0") << Row(5) << Row(5.0) << true;
        QTest::newRow("12.5 vs 12") << Row(12.5) << Row(12) << false;
        QTest::newRow("same client id") << Row(7) << Row(7) << true;
        QTest::newRow("other client id") << Row(8) << Row(7) << false;
        QTest::newRow("id text vs number") << Row("42") << Row(42) << true;
        QTest::newRow("same text") << Row("note") << Row("note") << true;
        QTest::newRow("other text") << Row("note 2") << Row("note") << false;
        QTest::newRow("none vs none") << Row() << Row() << true;
        QTest::newRow("none vs empty text") << Row() << Row("") << false;
        QTest::newRow("text vs none") << Row("null") << Row() << false;
        QTest::newRow("number vs none") << Row(0) << Row() << false;
    }

    void valuesEqual()
    {
        QFETCH(Row, edited);
        QFETCH(Row, stored);
        QFETCH(bool, equal);
        QCOMPARE(teq::auditValuesEqual(edited, stored), equal);
    }

    void changedKeysFollowTheEditedOrder()
    {
        // end_ts comes before note here and after it in the edited row, so the expected list of
        // note, then end_ts shows whose order is followed. The start differs just by .000 and the
        // amounts by 0.0 against 0, and none of them is listed.
        const Row stored = Row::parse(R"({"id":"a1","client":7,"service":3,"employee_id":"u1",
            "start_ts":"2025-03-07T09:00:00","end_ts":"2025-03-07T10:00:00","miles_w_client":0,
            "money_spent":0,"note":"before"})");
        const Row edited = Row::parse(R"({"id":"a1","employee_id":"u1","client":7,"service":3,
            "note":"after","start_ts":"2025-03-07T09:00:00.000","end_ts":"2025-03-07T10:30:00.000",
            "miles_w_client":0.0,"money_spent":0.0})");

        QCOMPARE(teq::changedKeys(edited, stored), (QStringList{"note", "end_ts"}));
        QCOMPARE(teq::changedKeys(stored, stored), QStringList());
        // A key that the stored row lacks counts as null there: null against it is no change,
        // while the 1 on the next line is one.
        QCOMPARE(teq::changedKeys(Row::parse(R"({"extra":null})"), stored), QStringList());
        QCOMPARE(teq::changedKeys(Row::parse(R"({"extra":1})"), stored), QStringList{"extra"});
    }

    void editText()
    {
        QCOMPARE(teq::editAuditText("a1", {"note", "end_ts"}), "time_entries[a1](EDIT:note, end_ts)");
        QCOMPARE(teq::editAuditText("a1", {"client"}), "time_entries[a1](EDIT:client)");
    }

    void deleteTextListsEveryColumnInRowOrder()
    {
        // Row is an ordered_json, so the parsed keys keep this order and the text must list them
        // in it. The null end and note are written out as null instead of being left out.
        const Row stored = Row::parse(R"({"id":"a1","client":7,"service":3,"employee_id":"u1",
            "start_ts":"2025-03-07T09:00:00","end_ts":null,"miles_w_client":12.5,"money_spent":0,
            "note":null})");
        QCOMPARE(teq::deleteAuditText(stored),
                 "time_entries[](DELETE: id:a1, client:7, service:3, employee_id:u1, "
                 "start_ts:2025-03-07T09:00:00, end_ts:null, miles_w_client:12.5, money_spent:0, "
                 "note:null)");
    }
};

// A class with Q_OBJECT in a .cpp file needs its generated moc code included after the class,
// which the last line does.
TEQ_TEST_MAIN(TestEntryAudit)
#include "test_entry_audit.moc"
