#pragma once
// The coloured head of a side panel: the logo with a white heading, over or beside it.

#include <QFrame>

class QBoxLayout;
class QLabel;

namespace teq {

class SidePanelHeader : public QFrame {
    Q_OBJECT
public:
    enum class Arrangement { logoAbove, logoBeside };

    struct Heading {
        QString text;
        int pixelSize = 20;
        bool bold = true;
    };

    // `objectName` names the header (its background is set by that name); the logo is `logoSize`
    // square.
    SidePanelHeader(const QString& objectName, Heading heading, int logoSize, Arrangement arrangement,
                    QWidget* parent = nullptr);

    QLabel* logo() const { return m_logo; }
    QLabel* heading() const { return m_heading; }
    // Adds a control after the heading (a settings button, say).
    void addTrailing(QWidget* widget);

private:
    QBoxLayout* m_layout = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_heading = nullptr;
};

}  // namespace teq
