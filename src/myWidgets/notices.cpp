#include "myWidgets/notices.h"

#include "myWidgets/navigator.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace teq {

namespace {

constexpr int kMargin = 16;

// A label over the bottom of its window that keeps its place when the window is resized.
class Notice : public QLabel {
public:
    Notice(QWidget* window, const QString& message, NoticeKind kind) : QLabel(message, window)
    {
        setObjectName(kind == NoticeKind::Error ? QStringLiteral("errorNotice") : QStringLiteral("notice"));
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 4px;"
                                     " padding: 14px 16px; font-size: 14px; }")
                          .arg(kind == NoticeKind::Error ? QStringLiteral("#D32F2F") : QStringLiteral("#323232")));
        window->installEventFilter(this);
        place();
        show();
        raise();
    }

    // Said once the notice is gone for good, so that whoever asks finds no notice.
    ~Notice() override
    {
        QMetaObject::invokeMethod(&BottomNotices::instance(), &BottomNotices::changed, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QLabel::eventFilter(watched, event);
    }

    bool event(QEvent* event) override
    {
        const bool handled = QLabel::event(event);
        // The style sheet's font and padding arrive with these; the height must follow them.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) place();
        return handled;
    }

private:
    // As high as the wrapped text needs at the window's width, with the style sheet's padding
    // and font already applied (before polishing, the label measures itself without them).
    void place()
    {
        const QWidget* window = parentWidget();
        if (!window) return;
        ensurePolished();
        const int width = std::max(window->width() - 2 * kMargin, 1);
        const int wrapped = heightForWidth(width);
        const int height = wrapped > 0 ? wrapped : sizeHint().height();
        setGeometry(kMargin, std::max(window->height() - height - kMargin, 0), width, height);
        emit BottomNotices::instance().changed();
    }
};

QPointer<Notice>& currentNotice()
{
    static QPointer<Notice> notice;
    return notice;
}

QWidget* noticeHost(QWidget* screen)
{
    // The navigator's window comes first, so a notice raised from a dialog outlives that dialog.
    if (Navigator* navigator = Navigator::instance()) return navigator->window();
    return screen ? screen->window() : nullptr;
}

}  // namespace

BottomNotices& BottomNotices::instance()
{
    static BottomNotices notices;
    return notices;
}

QWidget* BottomNotices::shown() const
{
    Notice* notice = currentNotice();
    return notice && notice->isVisible() ? notice : nullptr;
}

void showBottomNotice(QWidget* screen, const QString& message, NoticeKind kind, int durationMs)
{
    QWidget* host = noticeHost(screen);
    if (!host) return;
    if (currentNotice()) currentNotice()->deleteLater();
    auto* notice = new Notice(host, message, kind);
    currentNotice() = notice;
    QTimer::singleShot(durationMs, notice, &QObject::deleteLater);
    emit BottomNotices::instance().changed();
}

void showErrorNotice(QWidget* screen, const QString& message)
{
    showBottomNotice(screen, message, NoticeKind::Error);
}

void showNotice(QWidget* screen, const QString& message)
{
    showBottomNotice(screen, message, NoticeKind::Plain);
}

}  // namespace teq
