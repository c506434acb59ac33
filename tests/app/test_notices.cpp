// The bottom notices as a person sees them: the drawn notice holds every line of its text at the
// window's width, with its padding around the text, when it first shows and after the window is
// resized; the floating button of a screen moves up out of its way and covers no row of the body.

#include "screen_fixture.h"
#include "myWidgets/notices.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/icons.h"
#include "test_main.h"

#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTextLayout>

using namespace teq;
using namespace teq::test;

namespace {

const QString kLong = QStringLiteral(
    "Could not delete client: update or delete on table \"clients\" violates foreign key constraint "
    "\"client_services_client_id_fkey\" on table \"client_services\"; the client still has authorizations, "
    "sessions and assignments that refer to it.");

QLabel* shownNotice(const QString& name)
{
    for (QLabel* label : testApp().window().findChildren<QLabel*>(name))
        if (label->isVisible()) return label;
    return nullptr;
}

// Lines the text needs at this width in this font, laid out as a word-wrapped label lays it out.
int linesNeeded(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (layout.createLine().isValid()) {
        layout.lineAt(lines).setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

constexpr int kCornerRoom = 8;

bool isTextPixel(QRgb pixel)
{
    // White glyphs on a red or dark background: every channel well up.
    return qRed(pixel) > 200 && qGreen(pixel) > 170 && qBlue(pixel) > 170;
}

// The bands of rows of `image` that hold text pixels, as (first row, last row).
QList<QPair<int, int>> textBands(const QImage& image)
{
    QList<QPair<int, int>> bands;
    int start = -1;
    for (int y = 0; y <= image.height(); ++y) {
        bool text = false;
        // Clear of the rounded corners, where the window's white shows through.
        for (int x = kCornerRoom; y < image.height() && x < image.width() - kCornerRoom && !text; ++x)
            text = isTextPixel(image.pixel(x, y));
        if (text && start < 0) start = y;
        if (!text && start >= 0) {
            // An underscore, drawn a row or two below its line, belongs to that line.
            const bool underscore = y - start <= 2 && !bands.isEmpty() && start - bands.last().second <= 3;
            if (underscore)
                bands.last().second = y - 1;
            else
                bands.append({start, y - 1});
            start = -1;
        }
    }
    return bands;
}

}  // namespace

class NoticesTest : public QObject {
    Q_OBJECT

    ScreenScaffold* m_screen = nullptr;

    // What the window shows where the notice is, as drawn (not the label's own idea of itself).
    static QImage drawnNotice(QLabel* notice)
    {
        QWidget& window = testApp().window();
        return window.grab(notice->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The notice lies inside the window, and its drawing shows the lines of text the text needs at
    // its width, each whole, with background above the first and below the last.
    static void checkReadable(QLabel* notice, const QString& text)
    {
        QVERIFY(notice);
        QCOMPARE(notice->text(), text);
        const QRect box = notice->geometry();
        QVERIFY2(
            testApp().window().rect().contains(box),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        const int lines = linesNeeded(text, notice->font(), notice->contentsRect().width());
        const int lineHeight = QFontMetrics(notice->font()).height();

        const QImage image = drawnNotice(notice);
        const auto bands = textBands(image);
        // A label wraps a little narrower than its contents rectangle at times, so one line more may show.
        QVERIFY2(bands.size() >= lines && bands.size() <= lines + 1,
                 qPrintable(QStringLiteral("%1 bands of text drawn, %2 lines needed").arg(bands.size()).arg(lines)));
        QVERIFY2(
            box.height() >= bands.size() * lineHeight,
            qPrintable(
                QStringLiteral("height %1 for %2 lines of %3").arg(box.height()).arg(bands.size()).arg(lineHeight)));
        for (const auto& [first, last] : bands)
            QVERIFY2(last - first + 1 >= lineHeight / 2,
                     qPrintable(QStringLiteral("a line %1 px high").arg(last - first + 1)));
        QVERIFY2(bands.first().first >= 4, "text touches the top edge");
        QVERIFY2(bands.last().second <= image.height() - 5, "text touches the bottom edge");
    }

private slots:
    void init()
    {
        for (QLabel* old :
             testApp().window().findChildren<QLabel*>(QRegularExpression(QStringLiteral("^(error)?[nN]otice$"))))
            delete old;
        testApp().window().resize(900, 700);
        m_screen = showScreen(new ScreenScaffold);
        QTest::qWait(50);
    }

    void noticeHoldsItsText_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("short error, wide window") << true << QStringLiteral("Invalid login credentials") << 900;
        QTest::newRow("long error, wide window") << true << kLong << 900;
        QTest::newRow("long error, narrow window") << true << kLong << 420;
        QTest::newRow("plain notice") << false << QStringLiteral("Client goals saved successfully.") << 900;
    }

    // Shown straight away, without a resize of the window.
    void noticeHoldsItsText()
    {
        QFETCH(bool, error);
        QFETCH(QString, text);
        QFETCH(int, width);
        testApp().window().resize(width, 700);
        QTest::qWait(50);
        if (error)
            showErrorNotice(m_screen, text);
        else
            showNotice(m_screen, text);
        QLabel* notice = shownNotice(error ? QStringLiteral("errorNotice") : QStringLiteral("notice"));
        QVERIFY(notice);
        QTest::qWait(20);
        STEP(checkReadable(notice, text));
        if (QTest::currentDataTag() == QStringLiteral("long error, narrow window"))
            saveScreenshot(QStringLiteral("notice_long_error_narrow"));
    }

    void noticeFollowsTheWindowsWidth()
    {
        showErrorNotice(m_screen, kLong);
        QLabel* notice = shownNotice(QStringLiteral("errorNotice"));
        STEP(checkReadable(notice, kLong));
        const int wideHeight = notice->height();
        testApp().window().resize(380, 700);
        QTest::qWait(50);
        STEP(checkReadable(notice, kLong));
        QVERIFY(notice->height() > wideHeight);
        testApp().window().resize(1000, 700);
        QTest::qWait(50);
        STEP(checkReadable(notice, kLong));
    }

    // While a notice shows, the floating button stands above it; then it goes back down.
    void floatingButtonKeepsClearOfTheNotice()
    {
        QPushButton* button = m_screen->setFloatingButton(teqIcon(IconName::Menu, Qt::white), QStringLiteral("Clients"),
                                                          QStringLiteral("clientsButton"));
        QTest::qWait(50);
        const QRect resting = button->geometry();
        showErrorNotice(m_screen, kLong);
        QLabel* notice = shownNotice(QStringLiteral("errorNotice"));
        QVERIFY(notice);
        const auto buttonInWindow = [&] {
            return QRect(button->mapTo(&testApp().window(), QPoint(0, 0)), button->size());
        };
        QVERIFY2(!buttonInWindow().intersects(notice->geometry()), "the button covers the notice");
        QVERIFY(buttonInWindow().bottom() < notice->geometry().top());
        QVERIFY(testApp().window().rect().contains(buttonInWindow()));

        delete notice;
        QTRY_COMPARE(button->geometry().bottomRight(), resting.bottomRight());
    }

    // Scrolled to its end, the body's last row lies above the floating button.
    void floatingButtonLeavesTheLastRowFree()
    {
        auto* list = new QListWidget;
        for (int row = 1; row <= 60; ++row) list->addItem(QStringLiteral("Row %1").arg(row));
        m_screen->setBody(list);
        QPushButton* button = m_screen->setFloatingButton(teqIcon(IconName::Add, Qt::white),
                                                          QStringLiteral("Add Session"), QStringLiteral("addButton"));
        QTest::qWait(50);
        list->scrollToBottom();
        QTest::qWait(50);
        const QRect lastRow = list->visualItemRect(list->item(59));
        const QRect lastRowOnScreen(list->viewport()->mapTo(m_screen, lastRow.topLeft()), lastRow.size());
        QVERIFY(m_screen->rect().contains(lastRowOnScreen));
        QVERIFY2(!lastRowOnScreen.intersects(button->geometry()), "the button covers the last row");
    }
};

TEQ_TEST_MAIN(NoticesTest)
#include "test_notices.moc"
