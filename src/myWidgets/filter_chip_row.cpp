/*
 * Keeps a row of clearable chips that hides itself while none of them shows. Chips are added
 * hidden, then shown or hidden through setChipText, which rechecks the row each time.
 */
#include "myWidgets/filter_chip_row.h"

#include "myWidgets/chip.h"

#include <QHBoxLayout>
#include <QLabel>

namespace teq {

FilterChipRow::FilterChipRow(int fontPixelSize, QWidget* parent) : QWidget(parent), m_fontPixelSize(fontPixelSize)
{
    setObjectName(QStringLiteral("filterChipRow"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 8, 8, 0);
    m_row->addStretch();
    hide();
}

Chip* FilterChipRow::addChip(const QString& objectName, const QString& clearToolTip, std::function<void()> onClear)
{
    auto* chip = new Chip(QString(), this);
    chip->setObjectName(objectName);
    if (m_fontPixelSize > 0) {
        QFont font = chip->label()->font();
        font.setPixelSize(m_fontPixelSize);
        chip->label()->setFont(font);
    }
    chip->setClearable(clearToolTip);
    connect(chip, &Chip::cleared, this, std::move(onClear));
    chip->hide();
    // The chip count as index puts the new chip after the earlier ones and before the stretch,
    // which keeps them packed to the left.
    m_row->insertWidget(int(m_chips.size()), chip);
    m_chips.append(chip);
    return chip;
}

void FilterChipRow::setChipText(Chip* chip, const std::optional<QString>& text)
{
    if (text) chip->setText(*text);
    chip->setVisible(text.has_value());
    updateVisibility();
}

QString FilterChipRow::shownText() const
{
    QStringList texts;
    for (const Chip* chip : m_chips)
        if (!chip->isHidden()) texts << chip->text();
    return texts.join(QStringLiteral("; "));
}

void FilterChipRow::updateVisibility()
{
    bool anyShown = false;
    // isHidden() reads the chip's own flag; isVisible() would be false for chips in a hidden row,
    // so the row could never reappear.
    for (const Chip* chip : m_chips) anyShown = anyShown || !chip->isHidden();
    setVisible(anyShown);
}

}  // namespace teq
