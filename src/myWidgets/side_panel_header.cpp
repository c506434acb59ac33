/*
 * Builds a panel head from a logo and a heading label in one box layout, whose direction, margins
 * and stretch follow from the arrangement. Widgets passed to addTrailing() join the same layout,
 * after the heading.
 */
#include "myWidgets/side_panel_header.h"

#include "myWidgets/teq_logo.h"
#include "utils/constants.h"

#include <QBoxLayout>
#include <QLabel>

namespace teq {

SidePanelHeader::SidePanelHeader(const QString& objectName, Heading heading, int logoSize, Arrangement arrangement,
                                 QWidget* parent)
    : QFrame(parent)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background off the child widgets. It matches by object name, so
    // renaming the header later would lose the colour.
    setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(objectName, appTheme().primary.name()));
    const bool beside = arrangement == Arrangement::logoBeside;
    m_layout = new QBoxLayout(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(beside ? 12 : 16, 24, beside ? 12 : 16, 16);
    m_logo = teqLogo(logoSize, this);
    m_layout->addWidget(m_logo);
    m_heading = new QLabel(heading.text, this);
    m_heading->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: %1px; font-weight: %2;")
                                 .arg(heading.pixelSize)
                                 .arg(heading.bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    // Beside the logo the heading takes the spare width, which pushes trailing widgets to the far
    // edge.
    m_layout->addWidget(m_heading, beside ? 1 : 0);
}

void SidePanelHeader::addTrailing(QWidget* widget)
{
    m_layout->addWidget(widget);
}

}  // namespace teq
