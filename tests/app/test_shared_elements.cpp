// The shared display elements driven as a person uses them.

#include "myWidgets/bottom_sheet.h"
#include "myWidgets/date_time_chip.h"
#include "myWidgets/detail_row.h"
#include "myWidgets/navigator.h"
#include "myWidgets/teq_badge_button.h"
#include "myWidgets/teq_badge_card.h"
#include "myWidgets/teq_badge_mark.h"
#include "myWidgets/teq_drop_down_search.h"
#include "myWidgets/teq_page_title.h"
#include "myWidgets/card.h"
#include "test_server.h"
#include "utils/rows.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using teq::Row;

namespace {

Row clients()
{
    return Row::parse(R"([{"id": 1, "full_name": "Ann Lee"}, {"id": 2, "full_name": "JOANNA B"},
                          {"id": 3, "full_name": "Bob"}])");
}

QString clientLabel(const Row& client)
{
    return teq::textOf(client, "full_name");
}

QStringList listedLabels(teq::BottomSheet* sheet)
{
    QStringList labels;
    auto* list = sheet->findChild<QListWidget*>("searchResults");
    for (int row = 0; row < list->count(); ++row) labels << list->item(row)->text();
    return labels;
}

void click(QWidget* widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

}  // namespace

class SharedElementsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_window = std::make_unique<QMainWindow>();
        m_navigator = new teq::Navigator;
        m_window->setCentralWidget(m_navigator);
        m_window->resize(800, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void dropDownShowsHintWithoutChoice_data()
    {
        QTest::addColumn<QString>("selected");  // JSON, or empty for none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("hint");
        QTest::newRow("nothing") << ""
                                 << "Select Client" << true;
        QTest::newRow("empty row map") << "{}"
                                       << "Select Client" << true;
        QTest::newRow("a client") << R"({"id": 2, "full_name": "JOANNA B"})"
                                  << "JOANNA B" << false;
    }

    void dropDownShowsHintWithoutChoice()
    {
        QFETCH(QString, selected);
        QFETCH(QString, shown);
        QFETCH(bool, hint);
        std::optional<Row> selection;
        if (!selected.isEmpty()) selection = Row::parse(selected.toStdString());
        teq::TeqDropDownSearch dropDown(clients(), selection, clientLabel, [](const Row&) {});
        QCOMPARE(dropDown.displayedText(), shown);
        QCOMPARE(dropDown.showsHint(), hint);
        const QString style = dropDown.findChild<QLabel*>("dropDownText")->styleSheet();
        QVERIFY(style.contains(hint ? "#9E9E9E" : "black"));
    }

    void dropDownSearchFiltersAndChooses()
    {
        std::optional<Row> chosen;
        auto* dropDown = new teq::TeqDropDownSearch(clients(), std::nullopt, clientLabel,
                                                    [&](const Row& client) { chosen = client; });
        m_navigator->push(dropDown);
        click(dropDown);
        teq::BottomSheet* sheet = dropDown->searchSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->panel()->height(), 400);
        QCOMPARE(listedLabels(sheet), (QStringList{"Ann Lee", "JOANNA B", "Bob"}));

        auto* search = sheet->findChild<QLineEdit*>("searchField");
        QCOMPARE(search->placeholderText(), QString("Search"));
        QTest::keyClicks(search, "ann");
        QCOMPARE(listedLabels(sheet), (QStringList{"Ann Lee", "JOANNA B"}));
        QCOMPARE(dropDown->filteredItems().size(), size_t(2));

        auto* list = sheet->findChild<QListWidget*>("searchResults");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QVERIFY(chosen);
        QCOMPARE(teq::integerOf(*chosen, "id").value_or(0), qint64(2));
        QVERIFY(!sheet->isVisible());
        // The element does not change its own selection; its creator passes it back in.
        QCOMPARE(dropDown->displayedText(), QString("Select Client"));
        dropDown->setSelectedItem(chosen);
        QCOMPARE(dropDown->displayedText(), QString("JOANNA B"));
    }

    void dropDownSearchWithoutMatchAndReopening()
    {
        bool chose = false;
        auto* dropDown =
            new teq::TeqDropDownSearch(clients(), std::nullopt, clientLabel, [&](const Row&) { chose = true; });
        m_navigator->push(dropDown);
        dropDown->_openSearchModal();
        teq::BottomSheet* sheet = dropDown->searchSheet();
        auto* search = sheet->findChild<QLineEdit*>("searchField");
        auto* results = sheet->findChild<QListWidget*>("searchResults");
        auto* noMatch = sheet->findChild<QLabel*>("noMatchingItems");

        QTest::keyClicks(search, "zzz");
        QVERIFY(noMatch->isVisible());
        QVERIFY(!results->isVisible());
        QCOMPARE(noMatch->text(), QString("No matching items"));
        search->clear();
        QVERIFY(results->isVisible());
        QCOMPARE(listedLabels(sheet).size(), 3);

        // Closing the sheet any other way chooses nothing; reopening starts afresh.
        QTest::keyClicks(search, "bo");
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!chose);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        click(dropDown);
        sheet = dropDown->searchSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLineEdit*>("searchField")->text(), QString());
        QCOMPARE(listedLabels(sheet), (QStringList{"Ann Lee", "JOANNA B", "Bob"}));
    }

    void dateTimeChipShowsAndTaps()
    {
        int taps = 0;
        auto* chip = new teq::DateTimeChip(QDateTime(QDate(2025, 3, 7), QTime(15, 5)), "Start", [&] { ++taps; });
        m_navigator->push(chip);
        QCOMPARE(chip->labelText(), QString("Start:"));
        QCOMPARE(chip->valueText(), QString("3/7/2025 3:05") + QChar(0x202F) + "PM");
        QCOMPARE(chip->cursor().shape(), Qt::PointingHandCursor);
        click(chip);
        QCOMPARE(taps, 1);
        chip->setDateTime(QDateTime(QDate(2025, 12, 25), QTime(0, 30)));
        QCOMPARE(chip->valueText(), QString("12/25/2025 12:30") + QChar(0x202F) + "AM");
    }

    void detailRowSplitsThreeToFive()
    {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        auto* row = new teq::DetailRow("Client", "Ann Lee");
        layout->addWidget(row);
        m_navigator->push(holder);
        holder->resize(800, 200);
        QTest::qWait(10);
        QCOMPARE(row->labelLabel()->text(), QString("Client:"));
        QCOMPARE(row->valueLabel()->text(), QString("Ann Lee"));
        const double labelShare =
            double(row->labelLabel()->width()) / (row->labelLabel()->width() + row->valueLabel()->width());
        QVERIFY2(qAbs(labelShare - 3.0 / 8.0) < 0.02, qPrintable(QString::number(labelShare)));
    }

    void pageTitleHasTheLogo()
    {
        QWidget* title = teq::teqPageTitle("My Time Entries", Qt::white);
        m_navigator->push(title);
        auto* logo = title->findChild<QLabel*>("pageTitleLogo");
        QVERIFY(logo);
        QCOMPARE(logo->size(), QSize(30, 30));
        QVERIFY(!logo->pixmap().isNull());  // the asset is in the resources
        auto* text = title->findChild<QLabel*>("pageTitleText");
        QCOMPARE(text->text(), QString("My Time Entries"));
        QVERIFY(text->styleSheet().contains("#ffffff"));
    }

    void badgeButtonShowsLevelAndPresses_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("iconContent");
        QTest::newRow("level 3, icon") << 3 << true;
        QTest::newRow("level 5, text") << 5 << false;
    }

    void badgeButtonShowsLevelAndPresses()
    {
        QFETCH(int, level);
        QFETCH(bool, iconContent);
        int presses = 0;
        teq::TeqBadgeButton* button = iconContent ? new teq::TeqBadgeButton(level, QIcon(), [&] { ++presses; })
                                                  : new teq::TeqBadgeButton(level, QString("Edit"), [&] { ++presses; });
        auto* holder = new QWidget;
        (new QVBoxLayout(holder))->addWidget(button, 0, Qt::AlignCenter);
        m_navigator->push(holder);
        QTest::qWait(10);

        QCOMPARE(button->mark()->badgeLevel(), level);
        QCOMPARE(button->mark()->width(), 20);
        const QSize minimum = iconContent ? QSize(40, 40) : QSize(80, 40);
        QVERIFY(button->button()->width() >= minimum.width());
        QVERIFY(button->button()->height() >= minimum.height());
        // The mark sits over the top-right corner and sticks out beyond it by 2.
        const QRect body = button->button()->geometry();
        const QRect mark = button->mark()->geometry();
        QCOMPARE(mark.right() - body.right(), 2);
        QCOMPARE(body.top() - mark.top(), 2);
        click(button->button());
        QCOMPARE(presses, 1);
    }

    void badgeCardDrawsOnlyFromLevelThree_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("level 1") << 1 << false;
        QTest::newRow("level 2") << 2 << false;
        QTest::newRow("level 3") << 3 << true;
        QTest::newRow("level 4") << 4 << true;
    }

    void badgeCardDrawsOnlyFromLevelThree()
    {
        QFETCH(int, level);
        QFETCH(bool, drawn);
        auto* card = new teq::TeqBadgeCard(level, new QLabel("Service Types"));
        auto* holder = new QWidget;
        (new QVBoxLayout(holder))->addWidget(card);
        m_navigator->push(holder);
        QTest::qWait(10);
        int taps = 0;
        connect(card, &teq::TeqBadgeCard::clicked, this, [&] { ++taps; });

        QCOMPARE(card->drawsAnything(), drawn);
        QCOMPARE(card->card()->isVisible(), drawn);
        QCOMPARE(card->mark()->isVisible(), drawn);
        if (!drawn) return;
        QCOMPARE(card->mark()->badgeLevel(), level);
        QCOMPARE(card->mark()->width(), 36);
        QCOMPARE(card->mark()->geometry().right() - card->card()->geometry().right(), 4);
        QCOMPARE(card->card()->geometry().top() - card->mark()->geometry().top(), 4);
        QTest::mouseClick(card->card(), Qt::LeftButton, {}, QPoint(10, card->card()->height() - 10));
        QCOMPARE(taps, 1);
    }

private:
    std::unique_ptr<QMainWindow> m_window;
    teq::Navigator* m_navigator = nullptr;
};

TEQ_TEST_MAIN(SharedElementsTest)
#include "test_shared_elements.moc"
