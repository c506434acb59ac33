#pragma once
// The row of text buttons at the bottom right of the dialogs.

#include <QHBoxLayout>
#include <QPushButton>
#include <QString>

namespace teq {

inline QPushButton* dialogTextButton(const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

inline QHBoxLayout* dialogButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons) row->addWidget(button);
    return row;
}

}  // namespace teq
