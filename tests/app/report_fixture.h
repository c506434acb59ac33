#pragma once
// What the tests of exports and prints share: driving the title-bar menu, the save dialog and the
// print dialog as a person does, and reading back the text of a printed PDF file.

#include "screen_fixture.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QRegularExpression>

namespace teq::test {

// Opens the screen's "Export or print" menu and clicks the item named `actionName`.
inline void chooseInReportMenu(QWidget* screen, const QString& actionName)
{
    clickChild<QToolButton>(screen, QStringLiteral("tableMenuButton"));
    auto* menu = screen->findChild<QMenu*>(QStringLiteral("tableMenu"));
    QVERIFY(menu);
    QVERIFY(waitUntil([&] { return menu->isVisible(); }));
    QAction* action = menu->findChild<QAction*>(actionName);
    QVERIFY2(action, qPrintable(actionName));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// "Export CSV…", then, in the save dialog, the folder browsed to, the file name typed and "Save"
// pressed.
inline void exportCsvTo(QWidget* screen, const QString& path)
{
    STEP(chooseInReportMenu(screen, QStringLiteral("exportCsvAction")));
    auto* dialog = waitForDialog<QFileDialog>(QStringLiteral("Export CSV"));
    QVERIFY(dialog);
    dialog->setDirectory(QFileInfo(path).path());
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->clear();
    QTest::keyClicks(name, QFileInfo(path).fileName());
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    click(buttons->button(QDialogButtonBox::Save));
    QVERIFY(waitUntil([&] { return QFile::exists(path); }));
}

// "Print…", then the PDF printer chosen and the file name typed into the print dialog, "Print".
inline void printPdfTo(QWidget* screen, const QString& path)
{
    STEP(chooseInReportMenu(screen, QStringLiteral("printAction")));
    auto* dialog = waitForDialog<QPrintDialog>(QStringLiteral("Print"));
    QVERIFY(dialog);
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    QVERIFY(printers);
    QCOMPARE(printers->currentText(), QStringLiteral("Print to File (PDF)"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    QVERIFY(name);
    name->clear();
    QTest::keyClicks(name, path);
    dialog->accept();
    QVERIFY(waitUntil([&] { return QFile(path).size() > 0; }));
    // With TEQ_SCREENSHOT_DIR set, the printed file is kept there to be looked at.
    if (const QString dir = qEnvironmentVariable("TEQ_SCREENSHOT_DIR"); !dir.isEmpty()) {
        const QString kept = dir + QStringLiteral("/") + QFileInfo(path).fileName();
        QFile::remove(kept);
        QFile::copy(path, kept);
    }
}

// The text a PDF file written by Qt shows: each text run on a line of its own, glyphs turned back
// into characters through the fonts' ToUnicode maps. Enough for Qt's own PDF output only.
inline QString pdfText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray pdf = file.readAll();
    QHash<QByteArray, QByteArray> objects;
    static const QRegularExpression object(QStringLiteral("(\\d+) 0 obj\\n(.*?)endobj"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QString latin = QString::fromLatin1(pdf);
    for (auto match = object.globalMatch(latin); match.hasNext();) {
        const auto found = match.next();
        objects.insert(found.captured(1).toLatin1(), found.captured(2).toLatin1());
    }
    const auto streamOf = [](const QByteArray& body) {
        const qsizetype start = body.indexOf("stream\n");
        const qsizetype end = body.lastIndexOf("endstream");
        if (start < 0 || end < start) return QByteArray();
        QByteArray data = body.mid(start + 7, end - start - 7);
        if (!body.left(start).contains("/FlateDecode")) return data;
        // qUncompress wants the size ahead; too small a guess gives nothing, so guess larger.
        for (quint32 hint = quint32(data.size()) * 16; hint < (1u << 30); hint *= 4) {
            const char size[4] = {char(hint >> 24), char(hint >> 16), char(hint >> 8), char(hint)};
            const QByteArray inflated = qUncompress(QByteArray(size, 4) + data);
            if (!inflated.isEmpty()) return inflated;
        }
        return QByteArray();
    };
    // Each font's glyph codes to characters.
    QHash<QByteArray, QHash<quint32, QString>> fonts;
    static const QRegularExpression fontRef(QStringLiteral("/F(\\d+) (\\d+) 0 R"));
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode (\\d+) 0 R"));
    static const QRegularExpression range(
        QStringLiteral("^<([0-9A-F]+)> <([0-9A-F]+)> (?:\\[([^\\]]*)\\]|<([0-9A-F]+)>)$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression single(QStringLiteral("^<([0-9A-F]+)> <([0-9A-F]+)>$"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression hex(QStringLiteral("<([0-9A-F]+)>"));
    for (const QByteArray& body : objects) {
        for (auto match = fontRef.globalMatch(QString::fromLatin1(body)); match.hasNext();) {
            const auto ref = match.next();
            const auto map = toUnicode.match(QString::fromLatin1(objects.value(ref.captured(2).toLatin1())));
            if (!map.hasMatch()) continue;
            QHash<quint32, QString>& glyphs = fonts[ref.captured(1).toLatin1()];
            const QString cmap = QString::fromLatin1(streamOf(objects.value(map.captured(1).toLatin1())));
            const auto insert = [&](quint32 code, uint unicode) {
                const QChar character{char16_t(unicode)};
                // Qt writes a space as a tab, and one that may not break as U+00A0.
                const bool space = character == QLatin1Char('\t') || character == QChar(0xA0);
                glyphs.insert(code, space ? QStringLiteral(" ") : QString(character));
            };
            // "<first> <last> [<u> <u> ...]", "<first> <last> <u>" (consecutive) and "<code> <u>".
            for (auto entry = range.globalMatch(cmap); entry.hasNext();) {
                const auto found = entry.next();
                const quint32 first = found.captured(1).toUInt(nullptr, 16);
                const quint32 last = found.captured(2).toUInt(nullptr, 16);
                if (!found.captured(3).isEmpty()) {
                    quint32 code = first;
                    for (auto unit = hex.globalMatch(found.captured(3)); unit.hasNext(); ++code)
                        insert(code, unit.next().captured(1).toUInt(nullptr, 16));
                } else {
                    const uint unicode = found.captured(4).toUInt(nullptr, 16);
                    for (quint32 code = first; code <= last; ++code) insert(code, unicode + (code - first));
                }
            }
            for (auto entry = single.globalMatch(cmap); entry.hasNext();) {
                const auto found = entry.next();
                insert(found.captured(1).toUInt(nullptr, 16), found.captured(2).toUInt(nullptr, 16));
            }
        }
    }
    QString text;
    static const QRegularExpression run(QStringLiteral("/F(\\d+) [0-9.]+ Tf|<([0-9A-F]+)> Tj|(ET)"));
    for (const QByteArray& body : objects) {
        if (body.contains("/Length1") || !body.contains("/FlateDecode")) continue;
        QByteArray font;
        for (auto match = run.globalMatch(QString::fromLatin1(streamOf(body))); match.hasNext();) {
            const auto found = match.next();
            if (!found.captured(1).isEmpty())
                font = found.captured(1).toLatin1();
            else if (!found.captured(3).isEmpty())
                text += QLatin1Char('\n');
            else {
                const QString codes = found.captured(2);
                for (qsizetype at = 0; at + 4 <= codes.size(); at += 4)
                    text += fonts.value(font).value(codes.mid(at, 4).toUInt(nullptr, 16));
            }
        }
    }
    // The fonts' ligatures (ff, fi, fl, ffi, ffl) back into their letters.
    static const std::pair<QChar, QString> ligatures[] = {{QChar(0xFB00), QStringLiteral("ff")},
                                                          {QChar(0xFB01), QStringLiteral("fi")},
                                                          {QChar(0xFB02), QStringLiteral("fl")},
                                                          {QChar(0xFB03), QStringLiteral("ffi")},
                                                          {QChar(0xFB04), QStringLiteral("ffl")}};
    for (const auto& [ligature, letters] : ligatures) text.replace(ligature, letters);
    return text;
}

}  // namespace teq::test
