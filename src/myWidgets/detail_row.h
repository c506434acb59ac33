#pragma once
// One line of a details popup: "<label>:" in bold on three eighths of the width, the value on
// the other five eighths. (The leading underscore of its original name is reserved in C++.)

#include <QString>
#include <QWidget>

class QLabel;

namespace teq {

class DetailRow : public QWidget {
    Q_OBJECT
public:
    DetailRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    QLabel* labelLabel() const;  // "detailLabel"
    QLabel* valueLabel() const;  // "detailValue"
    void setValue(const QString& value);

private:
    QLabel* m_label = nullptr;
    QLabel* m_value = nullptr;
};

}  // namespace teq
