#include "myWidgets/teq_badge_card.h"

#include "myWidgets/card.h"
#include "myWidgets/teq_badge_mark.h"

#include <QVBoxLayout>

namespace teq {

namespace {
constexpr int kCardMarkIconSize = 36;
constexpr int kCardMarkTextSize = 16;
constexpr int kCardMarkOverhang = 4;
constexpr int kLowestLevelShown = 3;
}  // namespace

TeqBadgeCard::TeqBadgeCard(int badgeLevel, QWidget* content, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("teqBadgeCard"));
    m_card = new Card(this, 8, 4);
    m_card->setObjectName(QStringLiteral("badgeCard"));
    m_card->setClickable(true);
    m_card->contentLayout()->addWidget(content);
    connect(m_card, &Card::clicked, this, &TeqBadgeCard::clicked);
    m_mark = new TeqBadgeMark(badgeLevel, kCardMarkIconSize, kCardMarkTextSize, this);
    m_mark->raise();
    // Below the level that may see it, nothing is drawn and no space is taken.
    if (!drawsAnything()) {
        m_card->hide();
        m_mark->hide();
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
}

Card* TeqBadgeCard::card() const
{
    return m_card;
}

TeqBadgeMark* TeqBadgeCard::mark() const
{
    return m_mark;
}

bool TeqBadgeCard::drawsAnything() const
{
    return m_mark->badgeLevel() >= kLowestLevelShown;
}

QSize TeqBadgeCard::sizeHint() const
{
    if (!drawsAnything()) return {0, 0};
    return m_card->sizeHint() + QSize(kCardMarkOverhang, kCardMarkOverhang);
}

QSize TeqBadgeCard::minimumSizeHint() const
{
    if (!drawsAnything()) return {0, 0};
    return m_card->minimumSizeHint() + QSize(kCardMarkOverhang, kCardMarkOverhang);
}

// The card fills all but the overhang; the mark sits on its top-right corner and sticks out.
void TeqBadgeCard::resizeEvent(QResizeEvent*)
{
    m_card->setGeometry(0, kCardMarkOverhang, width() - kCardMarkOverhang, height() - kCardMarkOverhang);
    m_mark->move(width() - kCardMarkIconSize, 0);
}

}  // namespace teq
