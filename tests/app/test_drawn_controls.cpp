// Icons that must stay visible where they are drawn: read from the drawn window, each icon stands
// out from what lies behind it (a contrast of 3:1 or more, as for any graphic that carries meaning).

#include "screen_fixture.h"
#include "myWidgets/authorization_tile.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/filter_menu.h"
#include "myWidgets/icons.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/teq_page_title.h"
#include "myWidgets/title_bar_search.h"
#include "utils/async.h"
#include "test_main.h"

#include <QImage>
#include <QMap>
#include <QMenu>
#include <QTimer>

using namespace teq;
using namespace teq::test;

namespace {

constexpr double kGraphicContrast = 3.0;

// What the window shows over `widget`, as drawn.
QImage drawnOver(QWidget* widget)
{
    QWidget* window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The pixels of the middle of `image` (where a tool button draws its icon) that stand out from the
// colour most of that middle has.
int pixelsStandingOut(const QImage& image, int middle)
{
    const QRect area((image.width() - middle) / 2, (image.height() - middle) / 2, middle, middle);
    QMap<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb common = counts.firstKey();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts[common]) common = it.key();
    int standing = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (contrastRatio(QColor(it.key()), QColor(common)) >= kGraphicContrast) standing += it.value();
    return standing;
}

}  // namespace

class DrawnControlsTest : public QObject {
    Q_OBJECT

    ScreenScaffold* m_screen = nullptr;
    TitleBarSearch* m_search = nullptr;
    QToolButton* m_filters = nullptr;

private slots:
    void init()
    {
        testApp().window().resize(700, 500);
        m_screen = new ScreenScaffold;
        m_screen->setTitleBarColors(appTheme().primary, Qt::white);
        m_search = new TitleBarSearch(*m_screen, teqPageTitle(QStringLiteral("My Time Entries"), Qt::white),
                                      QStringLiteral("QLineEdit { color: white; border: none; }"));
        m_filters = m_screen->addAction(teqIcon(IconName::FilterList, Qt::white), QStringLiteral("Filters"),
                                        QStringLiteral("filterMenuButton"));
        QMenu* menu = addFilterMenu(m_filters);
        addFilterMenuItem(menu, teqIcon(IconName::DateRange), QStringLiteral("Select Date Range"),
                          QStringLiteral("selectDateRangeAction"));
        showScreen(m_screen);
        QVERIFY(QTest::qWaitForWindowExposed(&testApp().window()));
        QTest::qWait(50);
    }

    // The funnel after its menu was used, with the pointer still over it, and away from it.
    void filterButtonAfterUse()
    {
        QVERIFY(pixelsStandingOut(drawnOver(m_filters), 20) >= 40);
        auto* menu = m_filters->menu();
        QTimer::singleShot(300, menu, [menu] { menu->close(); });
        QTest::mouseClick(m_filters, Qt::LeftButton);
        QTest::qWait(400);
        QTest::mouseMove(m_filters);
        QTest::qWait(50);
        const int hovered = pixelsStandingOut(drawnOver(m_filters), 20);
        QVERIFY2(hovered >= 40, qPrintable(QString::number(hovered)));
        QTest::mouseMove(m_screen, QPoint(200, 300));
        QTest::qWait(50);
        QVERIFY(pixelsStandingOut(drawnOver(m_filters), 20) >= 40);
    }

    // In search mode the toggle shows a cancel icon whose cross can be seen on the title bar.
    void cancelSearchIcon()
    {
        auto* toggle = m_screen->findChild<QToolButton*>(QStringLiteral("searchToggleButton"));
        click(toggle);
        QVERIFY(m_search->isShown());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Cancel Search"));
        QTest::qWait(50);
        // The middle of the disc: the cross must stand out from the white around it.
        const int cross = pixelsStandingOut(drawnOver(toggle), 10);
        QVERIFY2(cross >= 15, qPrintable(QString::number(cross)));
    }

    // The form's "Add Another Service" button: its icon stands out from the button.
    void addAnotherServiceIcon()
    {
        signIn(createUser(1, QStringLiteral("icons")));
        launch([](QWidget* parent) -> QCoro::Task<> { co_await EntryForm::ask(parent, std::nullopt, true); }(m_screen),
               QStringLiteral("Entry form"));
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        auto* button = form->findChild<QPushButton*>(QStringLiteral("addAnotherServiceButton"));
        QVERIFY(button && button->isVisible());
        QTest::qWait(50);
        const QImage drawn = drawnOver(button);
        const QColor background = drawn.pixelColor(drawn.width() / 2, 2);  // above the text, inside the rounding
        const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
        QColor iconColor(Qt::transparent);  // its most opaque pixel
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (icon.pixelColor(x, y).alpha() > iconColor.alpha()) iconColor = icon.pixelColor(x, y);
        QVERIFY(iconColor.alpha() > 128);
        iconColor.setAlpha(255);
        QVERIFY2(contrastRatio(iconColor, background) >= kGraphicContrast,
                 qPrintable(iconColor.name() + QStringLiteral(" on ") + background.name()));
        form->reject();
    }
};

TEQ_TEST_MAIN(DrawnControlsTest)
#include "test_drawn_controls.moc"
