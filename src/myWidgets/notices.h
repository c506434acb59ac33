#pragma once
// Timed notices at the bottom of the main window ("notice", or "errorNotice" on red).

#include <QObject>
#include <QString>

class QWidget;

namespace teq {

enum class NoticeKind { Plain, Error };

// Says when the bottom notice shows, moves or goes, so that a button floating at the bottom of a
// screen can keep clear of it.
class BottomNotices : public QObject {
    Q_OBJECT
public:
    static BottomNotices& instance();
    QWidget* shown() const;  // the notice on screen, or nothing

signals:
    void changed();
};

// Shows `message` over the bottom of the main window (or of `screen`'s window when there is no
// navigator) for `durationMs`; a newer notice replaces an older one.
void showBottomNotice(QWidget* screen, const QString& message, NoticeKind kind, int durationMs = 4000);

// A notice at the bottom of the window that holds `screen`: red for errors, plain otherwise.
void showErrorNotice(QWidget* screen, const QString& message);
void showNotice(QWidget* screen, const QString& message);

}  // namespace teq
