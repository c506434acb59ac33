#pragma once
// The goals of one client in the client view: read when asked, with "Create Goals" or
// "Edit Goals" for supervisors.

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace teq {

class ClientGoalsSection : public QWidget {
    Q_OBJECT
public:
    explicit ClientGoalsSection(QWidget* parent = nullptr);

    // Reads the goals of `clientId` afresh; an answer for an earlier request is dropped.
    void load(qint64 clientId);
    // Above 2 the section offers to create or edit the goals.
    void setBadgeLevel(int level);

    bool isLoading() const { return _loading; }

private:
    QCoro::Task<> _read(qint64 clientId, quint64 request);
    QCoro::Task<> _editGoals();
    void _redraw();

    std::optional<qint64> _clientId;
    quint64 _latestRequest = 0;
    bool _loading = false;
    QString _content;
    int _badgeLevel = 1;

    QStackedWidget* _pages = nullptr;
    QPushButton* _editButton = nullptr;
    QLabel* _contentLabel = nullptr;
};

}  // namespace teq
