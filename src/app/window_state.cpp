/*
 * Stores the main window's geometry as one opaque value in an INI file and applies it at the next
 * start; when it is empty or Qt rejects it, the window is centred on the primary screen instead.
 */
#include "app/window_state.h"

#include "utils/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QWidget>

namespace teq {

namespace {

const QString kGeometryKey = QStringLiteral("mainWindow/geometry");
const QSize kPreferredSize(1100, 760);

void placeForFirstRun(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window.resize(kPreferredSize);
        return;
    }
    // The available area leaves out panels and docks. With 1024 x 768 available the size becomes
    // 922 x 691; with 1920 x 1080 the preferred 1100 x 760 stands.
    const QRect available = screen->availableGeometry();
    // A small screen gets most of its area rather than a window that spills over its edges.
    const QSize size = kPreferredSize.boundedTo(available.size() * 0.9);
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
}

}  // namespace

void restoreWindowState(QWidget& window)
{
    const QSettings settings(windowStateFilePath(), QSettings::IniFormat);
    const QByteArray saved = settings.value(kGeometryKey).toByteArray();
    if (saved.isEmpty() || !window.restoreGeometry(saved)) placeForFirstRun(window);
}

void saveWindowState(const QWidget& window)
{
    QSettings settings(windowStateFilePath(), QSettings::IniFormat);
    settings.setValue(kGeometryKey, window.saveGeometry());
    settings.sync();
}

}  // namespace teq
