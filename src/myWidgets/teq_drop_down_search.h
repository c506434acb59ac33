#pragma once
// A picker over a list of row maps: an outlined field showing the choice; a tap opens a search
// sheet rising from the bottom ("searchSheet": "searchField", "searchResults",
// "noMatchingItems") where typing filters the list and choosing a row reports it.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace teq {

class BottomSheet;

class TeqDropDownSearch : public QWidget {
    Q_OBJECT
public:
    using Item = nlohmann::ordered_json;
    using LabelOf = std::function<QString(const Item&)>;
    using OnChanged = std::function<void(const Item&)>;

    TeqDropDownSearch(Item items, std::optional<Item> selectedItem, LabelOf labelOf, OnChanged onChanged,
                      const QString& label = QStringLiteral("Client"),
                      const QString& hint = QStringLiteral("Select Client"), QWidget* parent = nullptr);

    // The creator passes the list and the selection back in; the element never changes them.
    void setItems(Item items);
    void setSelectedItem(std::optional<Item> selectedItem);

    QString displayedText() const;  // the label of the choice, or the hint
    bool showsHint() const;

    // Clears the search, takes the whole list and opens the sheet.
    void _openSearchModal();
    const std::vector<Item>& filteredItems() const { return _filteredItems; }
    BottomSheet* searchSheet() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applySearch(const QString& text);
    void showFilteredItems();
    void choose(int filteredIndex);
    void updateDisplay();

    std::vector<Item> m_items;
    std::optional<Item> m_selected;
    LabelOf m_labelOf;
    OnChanged m_onChanged;
    QString m_label;
    QString m_hint;
    QLabel* m_text = nullptr;

    QString m_searchText;
    std::vector<Item> _filteredItems;
    QPointer<BottomSheet> m_sheet;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_results = nullptr;
};

}  // namespace teq
