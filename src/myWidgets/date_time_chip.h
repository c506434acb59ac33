#pragma once
// A chip showing "<label>: <date and time>" that runs an action when tapped.

#include <QDateTime>
#include <QFrame>
#include <QString>
#include <functional>

class QLabel;

namespace teq {

class DateTimeChip : public QFrame {
    Q_OBJECT
public:
    DateTimeChip(const QDateTime& value, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

    void setDateTime(const QDateTime& value);
    QString labelText() const;  // "Start:"
    QString valueText() const;  // "3/7/2025 3:05 PM"

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_onTap;
    QLabel* m_label = nullptr;
    QLabel* m_value = nullptr;
};

}  // namespace teq
