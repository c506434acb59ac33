// Reply bodies read into row maps: the same values, in the same order, as the JSON reader gives,
// with no spare capacity held in any object or array.

#include "supabase/supabase_client.h"
#include "test_main.h"

#include <QtTest/QTest>

using supabase::Row;

namespace {

// Whether `value` and everything inside it hold exactly as many slots as members.
bool holdsNoSpareCapacity(const Row& value)
{
    // Row keeps an object's members in a vector-like container, which is why an object has a
    // capacity to compare. The check goes down through member values and array items; plain values
    // end the recursion, and the spare room of strings is not looked at.
    if (value.is_object()) {
        const auto& members = value.get_ref<const Row::object_t&>();
        if (members.capacity() != members.size()) return false;
        for (const auto& member : members)
            if (!holdsNoSpareCapacity(member.second)) return false;
    }
    if (value.is_array()) {
        const auto& items = value.get_ref<const Row::array_t&>();
        if (items.capacity() != items.size()) return false;
        for (const Row& item : items)
            if (!holdsNoSpareCapacity(item)) return false;
    }
    return true;
}

// Each row mixes text, whole and decimal numbers, a null and an object with an array inside, so
// nesting is covered at several depths. Starting from `Row::array()` makes a count of 0 give `[]`
// and not `null`.
QByteArray manyRows(int count)
{
    Row rows = Row::array();
    for (int index = 0; index < count; ++index)
        rows.push_back({{"id", std::to_string(index)},
                        {"client", 3},
                        {"start_ts", "2025-03-07T15:05:00"},
                        {"note", "Note " + std::to_string(index)},
                        {"miles_w_client", 1.5},
                        {"money_spent", nullptr},
                        {"service", {{"name", "Care"}, {"tags", {1, 2, 3}}}}});
    return QByteArray::fromStdString(rows.dump());
}

}  // namespace

class JsonBodyTest : public QObject {
    Q_OBJECT
private slots:
    void readsAsTheJsonReaderDoes_data()
    {
        QTest::addColumn<QByteArray>("body");
        // 37 is not a power of two: an array grown by doubling would end with 64 slots for 37 rows
        // and fail the capacity check.
        QTest::newRow("rows with embedded objects") << manyRows(37);
        // The later value wins but stays at the first position, so the result is
        // `{"b":{"c":[true,false]},"a":2}`.
        QTest::newRow("repeated key keeps its first place")
            << QByteArray("{\"b\":1,\"a\":2,\"b\":{\"c\":[true,false]}}");
        QTest::newRow("later rows reuse nothing of earlier ones")
            << QByteArray("[{\"a\":{\"x\":[1,{\"y\":2}]},\"b\":3},{\"a\":{\"a\":1,\"a\":{}}},{\"c\":[]},[{}]]");
        QTest::newRow("a member after a nested object") << QByteArray("{\"p\":0,\"q\":{\"r\":1},\"t\":3}");
        // 18446744073709551615 is the largest unsigned 64-bit number; read as signed or as a
        // floating-point number it would be written back differently.
        QTest::newRow("nested arrays") << QByteArray("[[1,[2,[3,[]]]],{},[],\"text\",-4,18446744073709551615,2.5e3]");
        QTest::newRow("escapes and unicode") << QByteArray("{\"t\":\"a\\\"b\\\\c\\n\\u00e9 日本\"}");
        QTest::newRow("scalar") << QByteArray("42");
        QTest::newRow("surrounding blanks") << QByteArray("  \n[1, 2]\n");
    }
    void readsAsTheJsonReaderDoes()
    {
        QFETCH(QByteArray, body);
        // Throws on invalid JSON, so each body in this table must be valid; broken ones belong in
        // `keepsTextThatIsNotJson_data()`.
        const Row expected = Row::parse(body.toStdString());
        const Row decoded = supabase::decodeBody(body);
        // Comparing the written text also compares the order of members.
        QCOMPARE(decoded.dump(), expected.dump());
        QVERIFY(holdsNoSpareCapacity(decoded));
    }

    void keepsTextThatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // The expected text is the written form of a JSON string, hence the inner quotes.
        QTest::newRow("plain text") << QByteArray("Bad Gateway") << QStringLiteral("\"Bad Gateway\"");
        // The first row is complete, but nothing of it may survive as data: the whole body becomes
        // one string.
        QTest::newRow("cut short") << QByteArray("[{\"id\":1},{\"id\"")
                                   << QStringLiteral("\"[{\\\"id\\\":1},{\\\"id\\\"\"");
        // A valid beginning is not enough either; `[1]` must not be taken on its own.
        QTest::newRow("trailing text") << QByteArray("[1] x") << QStringLiteral("\"[1] x\"");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("null");
        // Blanks count as no body and give null, not a string of blanks.
        QTest::newRow("blank") << QByteArray(" \n") << QStringLiteral("null");
    }
    void keepsTextThatIsNotJson()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(supabase::decodeBody(body).dump()), expected);
    }
};

TEQ_TEST_MAIN(JsonBodyTest)
#include "test_json_body.moc"
