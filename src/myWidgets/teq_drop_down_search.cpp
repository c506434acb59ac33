/*
 * Draws a field with the current choice and, on a click or key press, builds a bottom sheet where
 * typing narrows a list of JSON rows. The full list stays in m_items, while _filteredItems holds
 * the rows that match the search and fills the list widget in the same order. A picked row number
 * is therefore an index into _filteredItems. Choosing closes the sheet and calls the owner's
 * callback; the displayed selection changes only when the owner calls setSelectedItem().
 */
#include "myWidgets/teq_drop_down_search.h"

#include "myWidgets/bottom_sheet.h"
#include "myWidgets/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace teq {

namespace {

constexpr int kSheetHeight = 400;
constexpr int kRadius = 12;
constexpr int kLabelInset = 12;

// Absent, JSON null and an empty object all count as nothing chosen. Other values, such as 0 or an
// empty string, count as a choice and go to the label function.
bool isNoSelection(const std::optional<TeqDropDownSearch::Item>& item)
{
    return !item || item->is_null() || (item->is_object() && item->empty());
}

}  // namespace

// Both callbacks must be set, because they are called without a check and an empty std::function
// throws. The text label has to exist before setItems() and setSelectedItem() run, as both refresh
// it.
TeqDropDownSearch::TeqDropDownSearch(Item items, std::optional<Item> selectedItem, LabelOf labelOf, OnChanged onChanged,
                                     const QString& label, const QString& hint, QWidget* parent)
    : QWidget(parent), m_labelOf(std::move(labelOf)), m_onChanged(std::move(onChanged)), m_label(label), m_hint(hint)
{
    setObjectName(QStringLiteral("teqDropDownSearch"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    // Room at the top for the label that sits on the border.
    row->setContentsMargins(kLabelInset + 4, 18, kLabelInset, 10);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("dropDownText"));
    row->addWidget(m_text, 1);
    auto* arrow = new QLabel(QStringLiteral("▾"));
    arrow->setStyleSheet(QStringLiteral("color: #616161; font-size: 16px;"));
    row->addWidget(arrow);
    setItems(std::move(items));
    setSelectedItem(std::move(selectedItem));
}

void TeqDropDownSearch::setItems(Item items)
{
    m_items.clear();
    // Anything but a JSON array leaves the list empty.
    if (items.is_array()) m_items.assign(items.begin(), items.end());
    _filteredItems = m_items;
    updateDisplay();
}

void TeqDropDownSearch::setSelectedItem(std::optional<Item> selectedItem)
{
    m_selected = std::move(selectedItem);
    updateDisplay();
}

QString TeqDropDownSearch::displayedText() const
{
    return m_text->text();
}

bool TeqDropDownSearch::showsHint() const
{
    return isNoSelection(m_selected);
}

// Builds a new sheet with its own field and list on each opening, so no earlier search text
// carries over. A call while the sheet is visible does nothing.
void TeqDropDownSearch::_openSearchModal()
{
    if (m_sheet && m_sheet->isVisible()) return;
    m_searchText.clear();
    _filteredItems = m_items;

    m_sheet = new BottomSheet(this, kSheetHeight);
    m_sheet->setObjectName(QStringLiteral("searchSheet"));
    m_sheet->setAccessibleName(m_hint);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setAccessibleName(QStringLiteral("Search"));
    search->addAction(teqIcon(IconName::Search, QColor(0x61, 0x61, 0x61)), QLineEdit::LeadingPosition);
    column->addWidget(search);

    m_results = new QStackedWidget;
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("searchResults"));
    m_list->setAccessibleName(QStringLiteral("Search results"));
    m_list->setUniformItemSizes(true);
    m_list->setStyleSheet(QStringLiteral("QListWidget { border: none; font-size: 16px; }"
                                         " QListWidget::item { padding: 10px 8px; }"));
    auto* noMatch = new QLabel(QStringLiteral("No matching items"));
    noMatch->setObjectName(QStringLiteral("noMatchingItems"));
    noMatch->setAlignment(Qt::AlignCenter);
    // The order matters: showFilteredItems() picks page 0 for the list and page 1 for the message.
    m_results->addWidget(m_list);
    m_results->addWidget(noMatch);
    column->addWidget(m_results, 1);
    m_sheet->setContent(content);

    // The list and the stack belong to the sheet's content, so the pointers are cleared on closing
    // and showFilteredItems() then returns early.
    connect(m_sheet, &BottomSheet::closed, this, [this] {
        m_list = nullptr;
        m_results = nullptr;
    });
    connect(search, &QLineEdit::textChanged, this, &TeqDropDownSearch::applySearch);
    // Enter in the search field takes the first match; with no match, the range check in choose()
    // ignores it.
    connect(search, &QLineEdit::returnPressed, this, [this] { choose(0); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    showFilteredItems();
    m_sheet->open();
    search->setFocus();
}

BottomSheet* TeqDropDownSearch::searchSheet() const
{
    return m_sheet;
}

// Matches the text anywhere in the label, ignoring case: "ann" finds both "Anna" and "Joanne". An
// empty search matches every item, since any string contains the empty one.
void TeqDropDownSearch::applySearch(const QString& text)
{
    m_searchText = text;
    const QString needle = text.toLower();
    _filteredItems.clear();
    for (const Item& item : m_items)
        if (m_labelOf(item).toLower().contains(needle)) _filteredItems.push_back(item);
    showFilteredItems();
}

void TeqDropDownSearch::showFilteredItems()
{
    if (!m_list) return;
    m_list->clear();
    for (const Item& item : _filteredItems) m_list->addItem(m_labelOf(item));
    m_results->setCurrentIndex(_filteredItems.empty() ? 1 : 0);
}

void TeqDropDownSearch::choose(int filteredIndex)
{
    if (!m_sheet || !m_sheet->isVisible()) return;
    if (filteredIndex < 0 || size_t(filteredIndex) >= _filteredItems.size()) return;
    // Copied rather than referenced, because the callback may call setItems(), which replaces
    // _filteredItems while the chosen row is still in use.
    const Item chosen = _filteredItems[size_t(filteredIndex)];
    m_sheet->dismiss();
    m_onChanged(chosen);
}

// The label function is called only for a real selection, so it need not handle null or an empty
// object here.
void TeqDropDownSearch::updateDisplay()
{
    if (!m_text) return;
    const bool hint = isNoSelection(m_selected);
    m_text->setText(hint ? m_hint : m_labelOf(*m_selected));
    m_text->setStyleSheet(
        QStringLiteral("font-size: 16px; color: %1;").arg(hint ? QStringLiteral("#9E9E9E") : QStringLiteral("black")));
}

void TeqDropDownSearch::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the field does not open the sheet, so a press can be cancelled by dragging
    // away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _openSearchModal();
    QWidget::mouseReleaseEvent(event);
}

void TeqDropDownSearch::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        _openSearchModal();
        // Returning without the base call keeps the key from passing on to the parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}

// The outlined field: a black rounded border with the label set into its top edge.
void TeqDropDownSearch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont labelFont = font();
    labelFont.setPixelSize(12);
    const QFontMetrics metrics(labelFont);
    // The border's top edge runs through the middle of the label: with a text height of 15, top is
    // 7 and the line lies at y = 7.5. The half pixels let a 1 px pen fill whole pixels instead of
    // blurring over two.
    const int top = metrics.height() / 2;
    const QRectF border = QRectF(rect()).adjusted(0.5, top + 0.5, -0.5, -0.5);
    // Starts 2 px left of the label inset and is 4 px wider than the text, so the centred label
    // has 2 px free on both sides.
    const QRectF labelGap(kLabelInset - 2, 0, metrics.horizontalAdvance(m_label) + 4, metrics.height());

    painter.save();
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath gap;
    gap.addRect(labelGap);
    // Clipping out the gap keeps the border from running through the label. The clip must be
    // lifted by restore() before the label is drawn, or the label itself would be cut away.
    painter.setClipPath(outside.subtracted(gap));
    painter.setPen(QPen(hasFocus() ? QColor(0x9E, 0x15, 0xAA) : Qt::black, 1));
    painter.drawRoundedRect(border, kRadius, kRadius);
    painter.restore();

    painter.setFont(labelFont);
    painter.setPen(QColor(0x61, 0x61, 0x61));
    painter.drawText(labelGap, Qt::AlignCenter, m_label);
}

}  // namespace teq
