#pragma once
// The conversation of the chat as bubbles (`_ChatBubble`), the newest at the bottom. It holds the
// messages in the order of the feed (newest first) and paints only the bubbles in sight, so a
// change to a long conversation costs about as much as one to a short one.

#include "models/message.h"
#include "models/profile.h"

#include <QAbstractScrollArea>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace teq {

class ChatMessageList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The author of a bubble, or none while it is not known (the avatar shows a spinner).
    using AuthorLookup = std::function<const Profile*(const QString& profileId)>;

    explicit ChatMessageList(AuthorLookup authorOf, QWidget* parent = nullptr);

    // The messages in the feed's order, newest first; a row that could not be read is none and
    // takes no room, so positions stay those of the feed.
    void setMessages(std::vector<std::optional<Message>> messages);
    // Edits at positions of the feed's order, taken one after another; the view lays out once
    // when `endEdits` is called.
    void removeAt(qsizetype position);
    void insertAt(qsizetype position, std::optional<Message> message);
    void endEdits();
    // The author's bubbles in sight are painted again with the name.
    void showAuthor(const QString& profileId);

    int messageCount() const { return _messageCount; }

    // One bubble as drawn, in the coordinates of the viewport (outside it when scrolled away).
    struct DrawnBubble {
        Message message;
        QRect row;
        QRect bubble;
        QRect avatar;  // empty for one's own messages
        QString time;  // the relative time as it reads now
        bool authorShown;  // false: the avatar is a spinner
    };
    // Every message drawn, top to bottom.
    QList<DrawnBubble> drawnBubbles() const;
    // The messages in sight, top to bottom: what a screen reader reads as the list's items.
    QList<DrawnBubble> bubblesInSight() const;
    // "You" for one's own messages, else the author's username ("Unknown" while it is not read).
    QString authorName(const Message& message) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Item {
        std::optional<Message> message;
        QString shownText;  // the content as drawn: line breaks for the text layout, very long text cut
        QSize text;  // the text's size at the laid-out width
        int height = 0;  // the whole row; 0 for a row that could not be read
    };
    struct Geometry {
        QRect bubble;
        QRect text;
        QRect avatar;
        QRect time;
    };

    const Item& itemAtRow(qsizetype row) const { return _items[_items.size() - 1 - size_t(row)]; }
    void measure(Item& item) const;
    int textRoom(const Message& message) const;
    void measureFont();
    void layOut();
    int contentTop() const;
    Geometry geometryOf(const Item& item, int top, const QString& time) const;
    qsizetype firstRowBelow(int y) const;
    void paintItem(QPainter& painter, const Item& item, int top);
    void turnSpinners();
    DrawnBubble drawnAt(qsizetype row, int offset, const QDateTime& now) const;

    AuthorLookup _authorOf;
    std::vector<Item> _items;  // feed order: newest first
    std::vector<int> _tops;  // drawn order (oldest first): top of each row, and the total last
    int _messageCount = 0;
    int _laidOutWidth = -1;
    int _timeRoom = 0;  // the widest relative time
    int _timeHeight = 0;
    int _textIndent = 0;  // before the text, as a framed label indents it
    bool _followNewest = true;
    int _spinnerAngle = 0;
    QTimer _spinnerTimer;
};

}  // namespace teq
