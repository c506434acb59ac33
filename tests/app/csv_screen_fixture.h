#pragma once
// Driving a CSV screen as an administrator does: "Select CSV File", a real file's path typed into
// the file dialog, the preview's "Apply" or "Cancel", and the report the run leaves.

#include "screen_fixture.h"
#include "myWidgets/csv_run_screen.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"

#include <QDialogButtonBox>
#include <QFileDialog>

namespace teq::test {

inline RowTableView* reportTableOf(CsvRunScreen* screen)
{
    return screen->findChild<RowTableView*>(QStringLiteral("reportTable"));
}

// The report as the table shows it: the text of each line, top to bottom, each ending in a line break.
inline QString reportOf(CsvRunScreen* screen)
{
    RowTableView* table = reportTableOf(screen);
    QString text;
    for (int row = 0; row < table->rowModel()->rowCount(); ++row) text += table->cellText(row, 1) + QLatin1Char('\n');
    return text;
}

inline RowTableView* previewOf(CsvRunScreen* screen)
{
    return screen->findChild<RowTableView*>(QStringLiteral("previewTable"));
}

inline bool previewShown(CsvRunScreen* screen)
{
    return previewOf(screen)->isVisible();
}

// Puts the path into the dialog's file name field, as a person pastes it, and presses "Open".
inline void chooseFile(QFileDialog* dialog, const QString& path)
{
    QVERIFY(dialog);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    click(buttons->button(QDialogButtonBox::Open));
    QVERIFY(waitUntil([&] { return !openDialogOf<QFileDialog>(); }));
}

// Presses "Select CSV File", types `path` into the file dialog and waits for the preview, or for
// the run to end when the file goes no further.
inline void openFile(CsvRunScreen* screen, const QString& path)
{
    clickChild(screen, QStringLiteral("selectCsvFileButton"));
    auto* dialog = waitForDialog<QFileDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QStringLiteral("csvFileDialog"));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("CSV files (*.csv)")});
    STEP(chooseFile(dialog, path));
    QVERIFY(
        waitUntil([&] { return previewShown(screen) || (!screen->isBusy() && !reportOf(screen).isEmpty()); }, 60000));
}

// Presses "Apply" (or "Cancel") at the preview and waits for the run to end.
inline void answerPreview(CsvRunScreen* screen, bool apply = true)
{
    QVERIFY(waitUntil([&] { return previewShown(screen); }, 60000));
    QVERIFY(!screen->findChild<QPushButton*>(QStringLiteral("selectCsvFileButton"))->isEnabled());
    clickChild(screen, apply ? QStringLiteral("applyPreviewButton") : QStringLiteral("cancelPreviewButton"));
    QVERIFY(!previewShown(screen));
}

inline void waitForReport(CsvRunScreen* screen)
{
    QVERIFY(waitUntil([&] { return !screen->isBusy() && !reportOf(screen).isEmpty(); }, 60000));
    QVERIFY(screen->findChild<QPushButton*>(QStringLiteral("selectCsvFileButton"))->isEnabled());
}

// Opens `path`, applies its preview, if it has one, and waits for the run to end.
inline void runFile(CsvRunScreen* screen, const QString& path)
{
    STEP(openFile(screen, path));
    if (previewShown(screen)) STEP(answerPreview(screen));
    STEP(waitForReport(screen));
}

}  // namespace teq::test
