#pragma once
// The row of filter chips above a list: one chip per filter that is set, each with a clear icon.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;

namespace teq {

class Chip;

class FilterChipRow : public QWidget {
    Q_OBJECT
public:
    // `fontPixelSize` 0 keeps the chips' usual text size.
    explicit FilterChipRow(int fontPixelSize = 0, QWidget* parent = nullptr);

    // A chip, hidden until it is given a text; its clear icon (with this tooltip) runs `onClear`.
    Chip* addChip(const QString& objectName, const QString& clearToolTip, std::function<void()> onClear);
    // Shows `chip` with this text, or hides it for none. The row shows while any of its chips does.
    void setChipText(Chip* chip, const std::optional<QString>& text);
    // The texts of the chips shown, in order, between "; " (what a printed list says it shows).
    QString shownText() const;

private:
    void updateVisibility();

    int m_fontPixelSize;
    QHBoxLayout* m_row = nullptr;
    QList<Chip*> m_chips;
};

}  // namespace teq
