// The file dialog of the CSV screens lists sizes and dates in the app's US English whatever the
// desktop's locale: CTest runs this file under a German one (tests/app/CMakeLists.txt).

#include "myWidgets/csv_run_screen.h"
#include "test_server.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest/QTest>

using namespace teq;
using namespace teq::test;

namespace {

// Sets `done` last, so a caller that sees it true can already read `chosen`. Both pointers are
// written only after the dialog finishes, so what they point to must outlive the coroutine.
QCoro::Task<> pickInto(QWidget* parent, std::optional<QString>* chosen, bool* done)
{
    *chosen = co_await pickCsvFile(parent);
    *done = true;
}

// Returns null while no visible file dialog exists, which lets a caller poll it until the dialog
// has opened.
QFileDialog* openFileDialog()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The row of the file called `name` in the list the dialog shows; -1 until it is listed.
int rowOf(const QTreeView* view, const QString& name)
{
    // The file model is a tree, so rows are counted under the folder the view is rooted at, not at
    // the model's top.
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        if (model->index(row, 0, view->rootIndex()).data().toString() == name) return row;
    return -1;
}

}  // namespace

// Opens the dialog over a folder holding one file of known size and time, compares its cells with
// fixed texts, then picks that file through the same list.
class CsvFileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Under a US English desktop the cells would read the same without the app's own
        // formatting, and the test would prove nothing.
        QVERIFY2(QLocale::system().language() == QLocale::German,
                 qPrintable("the desktop's locale is " + QLocale::system().name() + ", not a German one"));
    }

    void theFileListShowsSizesAndDatesInUsEnglish()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // 15:05 tells a 12-hour clock from a 24-hour one, and 7 March shows whether the month
        // comes first.
        const QDateTime modified(QDate(2025, 3, 7), QTime(15, 5));
        QFile file(folder.filePath("authorizations.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1536 bytes are 1.5 times 1024, so the size must show a decimal separator, which German
        // writes as a comma.
        file.write(QByteArray(1536, 'x'));
        // Bytes still buffered would be written at close and move the modification time to now, so
        // they go out before the time is set.
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();

        QWidget parent;
        parent.resize(900, 600);
        parent.show();
        std::optional<QString> chosen;
        bool done = false;
        launch(pickInto(&parent, &chosen, &done), QStringLiteral("Picking a CSV file"));
        QFileDialog* dialog = nullptr;
        QVERIFY(waitUntil([&] { return (dialog = openFileDialog()) != nullptr; }));
        dialog->setDirectory(folder.path());
        auto* view = dialog->findChild<QTreeView*>("treeView");
        QVERIFY(view);
        int row = -1;
        QVERIFY(waitUntil([&] { return (row = rowOf(view, "authorizations.csv")) >= 0; }));
        QVERIFY(view->isVisible());

        const QAbstractItemModel* shown = view->model();
        const QModelIndex size = shown->index(row, 1, view->rootIndex());
        const QModelIndex date = shown->index(row, 3, view->rootIndex());
        QCOMPARE(shown->headerData(3, Qt::Horizontal).toString(), QString("Date Modified"));
        // The first comparison ties the cell to the app's formatter; the literal one below also
        // catches a change in the formatter itself.
        QCOMPARE(date.data().toString(), formatYMdJm(modified));
        QCOMPARE(date.data().toString(), QString("3/7/2025 3:05") + QChar(kNarrowNoBreakSpace) + "PM");
        QCOMPARE(size.data().toString(), QString("1.50 KiB"));
        // What the desktop's locale alone would have shown.
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(shown);
        // The source model's texts must differ from the proxy's, which shows that the proxy does
        // the reformatting.
        QVERIFY(proxy);
        QVERIFY(proxy->mapToSource(date).data().toString() != date.data().toString());
        QVERIFY(proxy->mapToSource(size).data().toString() != size.data().toString());

        if (const QString shots = qEnvironmentVariable("TEQ_SCREENSHOT_DIR"); !shots.isEmpty()) {
            QTest::qWait(300);
            dialog->grab().save(shots + "/csv-file-dialog.png");
        }
        // The list still picks the file.
        view->setCurrentIndex(shown->index(row, 0, view->rootIndex()));
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        // The click only closes the dialog; `chosen` may be read once the coroutine has resumed
        // and set `done`.
        QVERIFY(waitUntil([&] { return done; }));
        QCOMPARE(chosen, std::optional<QString>(folder.filePath("authorizations.csv")));
    }
};

TEQ_TEST_MAIN(CsvFileDialogTest)
#include "test_csv_file_dialog.moc"
