#pragma once
// Help and About: the version, the backend in use, where the session and log are kept, the
// libraries with their licences, and the keyboard shortcuts; the way to another backend.

#include <QDialog>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QLabel;

namespace teq {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(QUrl backend, QWidget* parent = nullptr);

private:
    QCoro::Task<> changeConnection();

    QUrl m_backend;
    QLabel* m_status = nullptr;
};

// The shortcuts as the dialog lists them: keys, then what they do.
QList<std::pair<QString, QString>> keyboardShortcuts();

}  // namespace teq
