/*
 * Lays a conversation out as rows of avatar, bubble and time, paints the rows in the viewport and
 * offers them to screen readers. Each item's text is measured into a row height, layOut sums the
 * heights into `_tops`, and contentTop turns those content offsets into viewport positions.
 * Painting, the context menu and the accessible list find their first row by binary search in
 * `_tops`. Rows count from the oldest message while `_items` starts with the newest; itemAtRow
 * converts. removeAt and insertAt leave `_tops` stale, so endEdits must follow before rows are
 * read again.
 */
#include "myWidgets/chat_message_list.h"

#include "models/relative_time.h"
#include "myWidgets/spinner.h"
#include "utils/clock.h"
#include "utils/constants.h"

#include <QAccessibleWidget>
#include <QClipboard>
#include <QHash>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace teq {

namespace chat_bubble {

constexpr int kAvatarDiameter = 40;
constexpr int kGap = 12;  // between avatar, bubble and time
constexpr int kBlankBeside = 60;  // so long bubbles never reach the far edge
constexpr int kRowPadding = 18;  // above and below each row
constexpr int kSideMargin = 8;
constexpr int kTextPaddingX = 12;
constexpr int kTextPaddingY = 8;
constexpr int kCornerRadius = 8;
constexpr int kTimePixelSize = 12;
const QColor kOthersBubble(0xE0, 0xE0, 0xE0);
const QColor kTimeColor(0x75, 0x75, 0x75);

QFont timeFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(kTimePixelSize);
    return font;
}

// The widest a relative time reads, so that the room of a bubble does not change as it ages.
int timeRoom(const QFont& font)
{
    const QFontMetrics metrics(timeFont(font));
    int room = 0;
    // Compared in pixels, since letters and digits differ in width. A time wider than all of these
    // would take its extra pixels from kBlankBeside.
    for (const char* text : {"now", "59m", "~1h", "23h", "~1d", "29d", "~1mo", "12mo", "~1y", "99y"})
        room = std::max(room, metrics.horizontalAdvance(QLatin1String(text)));
    return room;
}

QTextOption wrapping()
{
    QTextOption option;
    // A word longer than a line, such as a web address, is broken inside instead of running out of
    // the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The text laid out in lines no wider than `room`; the layout's size.
QSizeF layOutText(QTextLayout& layout, int room)
{
    layout.setTextOption(wrapping());
    layout.beginLayout();
    qreal height = 0;
    qreal width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides which characters the line takes, so it must be set before the height
        // and natural width are read.
        line.setLineWidth(room);
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The natural width is what the characters really use, so a bubble shrinks to its longest
        // line instead of filling the room.
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {width, height};
}

// The content as drawn: line breaks the text layout understands, and a bounded length so that
// one huge message cannot stall every reader.
QString shownText(const QString& content)
{
    // Only the drawn text is cut; copying and screen readers use the full `message.content`.
    QString text = content.size() > kMaxMessageLength ? content.left(kMaxMessageLength) + QChar(0x2026) : content;
    // The pair goes first: replacing "\n" alone beforehand would leave a stray "\r" in front of
    // each separator.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// A round avatar holding the user name, shrunk until it fits inside the circle.
void paintAvatar(QPainter& painter, const QRect& box, const QString& username, const QFont& base)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appTheme().primary.lighter(170));
    painter.drawEllipse(box);
    const int room = box.width() - 10;
    QFont font = base;
    // Goes down from 14 px one pixel at a time until the name fits the box width less 10, which is
    // 30 px for a 40 px avatar. At 4 px it stops, even if the name is still too wide.
    int pixelSize = 14;
    font.setPixelSize(pixelSize);
    while (pixelSize > 4 && QFontMetrics(font).horizontalAdvance(username) > room) font.setPixelSize(--pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, username);
    painter.restore();
}

}  // namespace chat_bubble

using namespace chat_bubble;

namespace {

// What a screen reader gets of the painted conversation: a list whose items are the messages in
// sight, each read as its author, its time and its text.
class MessageListAccessible;

// One message as a list item. It keeps only the message's id and looks the bubble up again on each
// query, so it follows scrolling and edits; once the message is out of sight it is invalid, and
// its text and rectangle are empty.
class MessageAccessible : public QAccessibleInterface {
public:
    MessageAccessible(MessageListAccessible* list, QString messageId) : m_list(list), m_messageId(std::move(messageId))
    {
    }

    bool isValid() const override;
    // No QObject stands behind an item, which is why the list registers and deletes it by hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.selectable = false;
        return state;
    }

private:
    std::optional<ChatMessageList::DrawnBubble> bubble() const;

    // Not owned. The list deletes its items in its own destructor, so the pointer holds as long as
    // the item does.
    MessageListAccessible* m_list;
    QString m_messageId;
};

// The list as a screen reader sees it. Children are worked out from bubblesInSight on each call,
// so an index is only good until the view scrolls or changes, while the item of a given message
// stays the same object.
class MessageListAccessible : public QAccessibleWidget {
public:
    explicit MessageListAccessible(ChatMessageList* list) : QAccessibleWidget(list, QAccessible::List) { }
    ~MessageListAccessible() override
    {
        // Items have no QObject whose end would remove them from Qt's registry, so they are
        // deleted here by id.
        for (const QAccessible::Id id : std::as_const(m_children)) QAccessible::deleteAccessibleInterface(id);
    }

    // The cast holds because messageListFactory makes this interface for a ChatMessageList only.
    ChatMessageList* messageList() const { return static_cast<ChatMessageList*>(widget()); }

    int childCount() const override { return int(messageList()->bubblesInSight().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto inSight = messageList()->bubblesInSight();
        if (index < 0 || index >= inSight.size()) return nullptr;
        return itemFor(inSight[index].message.id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compares registered ids. A message with no item yet gives the id 0 and is passed over.
        const auto inSight = messageList()->bubblesInSight();
        for (int index = 0; index < inSight.size(); ++index)
            if (m_children.value(inSight[index].message.id)
                == QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)))
                return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point comes in screen coordinates while rows are in those of the viewport. The whole
        // row counts as a hit, so the avatar and the blank beside a bubble find the message too,
        // though the item's rect covers the bubble alone.
        const QPoint point = messageList()->viewport()->mapFromGlobal(QPoint(x, y));
        for (const auto& bubble : messageList()->bubblesInSight())
            if (bubble.row.contains(point)) return itemFor(bubble.message.id);
        return nullptr;
    }
    QString text(QAccessible::Text kind) const override
    {
        // A name set on the widget wins over this default.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return QStringLiteral("Messages");
        return QAccessibleWidget::text(kind);
    }

private:
    QAccessibleInterface* itemFor(const QString& messageId) const
    {
        // Asking twice for a message must give the same item, or a screen reader would lose its
        // place; hence the map from message id to accessible id.
        if (const auto known = m_children.constFind(messageId); known != m_children.constEnd())
            return QAccessible::accessibleInterface(*known);
        // The query is const, but the item has to hand out its list as a non-const parent.
        auto* item = new MessageAccessible(const_cast<MessageListAccessible*>(this), messageId);
        m_children.insert(messageId, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    // Mutable because const queries fill it. Entries stay after their message leaves the view and
    // go with the list.
    mutable QHash<QString, QAccessible::Id> m_children;
};

// This and the members below stand after MessageListAccessible because they need its full
// definition.
bool MessageAccessible::isValid() const
{
    return m_list->isValid() && bubble().has_value();
}

QWindow* MessageAccessible::window() const
{
    return m_list->window();
}

QAccessibleInterface* MessageAccessible::parent() const
{
    return m_list;
}

std::optional<ChatMessageList::DrawnBubble> MessageAccessible::bubble() const
{
    // Checked first, because messageList() would give a null pointer once the widget is gone.
    if (!m_list->isValid()) return std::nullopt;
    for (const auto& drawn : m_list->messageList()->bubblesInSight())
        if (drawn.message.id == m_messageId) return drawn;
    return std::nullopt;
}

QString MessageAccessible::text(QAccessible::Text kind) const
{
    const auto drawn = bubble();
    if (!drawn) return {};
    const QString author = m_list->messageList()->authorName(drawn->message);
    switch (kind) {
    case QAccessible::Name:
        // Reads for example "You, 59m: Hello", with the whole content even where the drawn text is
        // cut.
        return author + QStringLiteral(", ") + drawn->time + QStringLiteral(": ") + drawn->message.content;
    case QAccessible::Value:
        return drawn->message.content;
    case QAccessible::Description:
        return QStringLiteral("From %1, %2").arg(author, drawn->time);
    default:
        return {};
    }
}

QRect MessageAccessible::rect() const
{
    const auto drawn = bubble();
    if (!drawn) return {};
    const QWidget* viewport = m_list->messageList()->viewport();
    return QRect(viewport->mapToGlobal(drawn->bubble.topLeft()), drawn->bubble.size());
}

// Qt passes the class name with its namespace, so the comparison needs the "teq::" too. Null tells
// Qt to try its other factories.
QAccessibleInterface* messageListFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("teq::ChatMessageList") && object && object->isWidgetType())
        return new MessageListAccessible(static_cast<ChatMessageList*>(object));
    return nullptr;
}

void installChatAccessibility()
{
    // The initialiser of a static runs once, so only the first list constructed installs the
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(messageListFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

ChatMessageList::ChatMessageList(AuthorLookup authorOf, QWidget* parent)
    : QAbstractScrollArea(parent), _authorOf(std::move(authorOf))
{
    setObjectName(QStringLiteral("messageList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setSingleStep(24);
    // The view follows the newest message unless the reader has scrolled up to older ones.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { _followNewest = value >= verticalScrollBar()->maximum() - 4; });
    _spinnerTimer.setInterval(16);
    connect(&_spinnerTimer, &QTimer::timeout, this, &ChatMessageList::turnSpinners);
    // `_tops` holds one entry more than there are rows and must not be empty: contentTop reads its
    // last entry even with no messages.
    _tops.push_back(0);
    // textRoom and measure use these font sizes, so they must be known before the first message
    // arrives.
    measureFont();
    installChatAccessibility();
}

void ChatMessageList::setMessages(std::vector<std::optional<Message>> messages)
{
    _items.clear();
    _items.reserve(messages.size());
    // Taken before measuring, so that layOut finds the width unchanged and does not measure every
    // item a second time.
    _laidOutWidth = viewport()->width();
    _messageCount = 0;
    for (auto& message : messages) {
        _messageCount += message.has_value();
        Item item;
        // Must come before the move below, which empties the content.
        if (message) item.shownText = shownText(message->content);
        item.message = std::move(message);
        measure(item);
        _items.push_back(std::move(item));
    }
    layOut();
}

void ChatMessageList::removeAt(qsizetype position)
{
    // A position outside the list is ignored, whereas insertAt pulls it to the nearest end.
    if (position < 0 || size_t(position) >= _items.size()) return;
    // Counted before the erase, while the item can still be asked whether it holds a message.
    _messageCount -= _items[size_t(position)].message.has_value();
    _items.erase(_items.begin() + position);
}

void ChatMessageList::insertAt(qsizetype position, std::optional<Message> message)
{
    // With 3 items, position 9 becomes 3, the oldest end.
    position = std::clamp<qsizetype>(position, 0, qsizetype(_items.size()));
    Item item;
    if (message) item.shownText = shownText(message->content);
    _messageCount += message.has_value();
    item.message = std::move(message);
    // Uses the width of the last layout; if the viewport has changed since, layOut measures the
    // item again.
    measure(item);
    _items.insert(_items.begin() + position, std::move(item));
}

void ChatMessageList::endEdits()
{
    layOut();
}

void ChatMessageList::showAuthor(const QString& profileId)
{
    // A viewport position less this offset is a position in the content, so the viewport's top
    // edge, 0, lies at `-offset`.
    const int offset = contentTop();
    const int bottom = viewport()->height();
    for (qsizetype row = firstRowBelow(-offset); row < qsizetype(_items.size()); ++row) {
        const int top = _tops[size_t(row)] + offset;
        // Tops never decrease from row to row, so nothing further down can be in sight.
        if (top >= bottom) break;
        const Item& item = itemAtRow(row);
        if (item.message && item.message->profileId == profileId)
            viewport()->update(0, top, viewport()->width(), item.height);
    }
}

// The row must hold a message; callers check that. `now` is passed in so that all bubbles of one
// call tell their age from the same moment.
ChatMessageList::DrawnBubble ChatMessageList::drawnAt(qsizetype row, int offset, const QDateTime& now) const
{
    const Item& item = itemAtRow(row);
    const int top = _tops[size_t(row)] + offset;
    const QString time = relativeTime(item.message->createdAt, now);
    const Geometry geometry = geometryOf(item, top, time);
    return {*item.message,
            QRect(0, top, viewport()->width(), item.height),
            geometry.bubble,
            geometry.avatar,
            time,
            item.message->isMine || _authorOf(item.message->profileId) != nullptr};
}

QList<ChatMessageList::DrawnBubble> ChatMessageList::drawnBubbles() const
{
    QList<DrawnBubble> drawn;
    const int offset = contentTop();
    const QDateTime now = Clock::now();
    // Visits every row, in sight or not, so its cost grows with the conversation, unlike
    // bubblesInSight.
    for (qsizetype row = 0; row < qsizetype(_items.size()); ++row)
        if (itemAtRow(row).message) drawn.append(drawnAt(row, offset, now));
    return drawn;
}

QList<ChatMessageList::DrawnBubble> ChatMessageList::bubblesInSight() const
{
    QList<DrawnBubble> inSight;
    const int offset = contentTop();
    const QDateTime now = Clock::now();
    const int bottom = viewport()->height();
    for (qsizetype row = firstRowBelow(-offset); row < qsizetype(_items.size()) && _tops[size_t(row)] + offset < bottom;
         ++row)
        if (itemAtRow(row).message && itemAtRow(row).height > 0) inSight.append(drawnAt(row, offset, now));
    return inSight;
}

QString ChatMessageList::authorName(const Message& message) const
{
    if (message.isMine) return QStringLiteral("You");
    const Profile* author = _authorOf(message.profileId);
    return author ? author->username : QStringLiteral("Unknown");
}

int ChatMessageList::textRoom(const Message& message) const
{
    // In a viewport 600 wide, with 30 for the time and an indent of 3, one's own text gets 443 px
    // and another's 403, the avatar taking 40.
    const int room = _laidOutWidth - 2 * kSideMargin - 2 * kGap - _timeRoom - kBlankBeside - 2 * kTextPaddingX
                     - _textIndent - (message.isMine ? 0 : kAvatarDiameter);
    // Keeps a usable width in a very narrow window and before the first layout, when
    // `_laidOutWidth` is -1.
    return std::max(room, 40);
}

void ChatMessageList::measure(Item& item) const
{
    if (!item.message) {
        item.height = 0;
        return;
    }
    const int room = textRoom(*item.message);
    const QFontMetrics metrics(font());
    const bool oneLine = !item.shownText.contains(QChar::LineSeparator);
    // Text with line breaks gets a value just over the room, which sends it to the full layout
    // below. Text that fits on one line skips that costlier step.
    const int advance = oneLine ? metrics.horizontalAdvance(item.shownText) : room + 1;
    if (advance <= room) {
        item.text = QSize(advance, metrics.height());
    } else {
        QTextLayout layout(item.shownText, font());
        const QSizeF size = layOutText(layout, room);
        // Rounded up, so that a fraction of a pixel does not cut the last letter or line.
        item.text = QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    }
    // The tallest of avatar, padded text and time sets the row. With text 17 px high, another's
    // bubble is max(40, 33) = 40 and its row 76; one's own is 33 and 69, if the time is no taller.
    const int content =
        std::max({item.message->isMine ? 0 : kAvatarDiameter, item.text.height() + 2 * kTextPaddingY, _timeHeight});
    item.height = content + 2 * kRowPadding;
}

// Only refreshes the shared font sizes; items already measured keep their old heights until they
// are measured again.
void ChatMessageList::measureFont()
{
    _timeRoom = timeRoom(font());
    _timeHeight = QFontMetrics(timeFont(font())).height();
    _textIndent = QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) / 2;
}

void ChatMessageList::layOut()
{
    const int width = viewport()->width();
    // At an unchanged font, heights depend on the width alone, so a change of height or an edit
    // costs only the sums below.
    if (width != _laidOutWidth) {
        _laidOutWidth = width;
        for (Item& item : _items) measure(item);
    }
    // Row heights 76 and 69 give tops 0, 76 and 145: each row ends where the next begins, and the
    // last entry is the full height.
    _tops.resize(_items.size() + 1);
    _tops[0] = 0;
    for (qsizetype row = 0; row < qsizetype(_items.size()); ++row)
        _tops[size_t(row) + 1] = _tops[size_t(row)] + itemAtRow(row).height;

    QScrollBar* bar = verticalScrollBar();
    // Saved first, because setRange can move the value, and the valueChanged handler then
    // overwrites `_followNewest`.
    const bool follow = _followNewest;
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, _tops.back() - viewport()->height()));
    if (follow) bar->setValue(bar->maximum());
    // A view that was not following starts to when it ends up within 4 px of the bottom, as when
    // messages are removed or the window grows.
    _followNewest = follow || bar->value() >= bar->maximum() - 4;
    viewport()->update();
}

// Where the first row starts in the viewport: a short conversation sits at the bottom.
int ChatMessageList::contentTop() const
{
    // A viewport of 500 over 145 of content gives 355. Over 1000 of content scrolled by 300 there
    // is no room left, and the result is -300.
    const int room = viewport()->height() - _tops.back();
    return room > 0 ? room : -verticalScrollBar()->value();
}

ChatMessageList::Geometry ChatMessageList::geometryOf(const Item& item, int top, const QString& time) const
{
    const QFontMetrics timeMetrics(timeFont(font()));
    const int contentTop = top + kRowPadding;
    // Takes back the padding measure added, so bubble and avatar fill exactly the measured
    // content.
    const int contentHeight = item.height - 2 * kRowPadding;
    const QSize bubbleSize(item.text.width() + 2 * kTextPaddingX + _textIndent, contentHeight);
    const QSize timeSize(timeMetrics.horizontalAdvance(time), timeMetrics.height());
    Geometry geometry;
    if (item.message->isMine) {
        geometry.bubble =
            QRect(QPoint(_laidOutWidth - kSideMargin - kGap - bubbleSize.width(), contentTop), bubbleSize);
        geometry.time = QRect(QPoint(geometry.bubble.left() - kGap - timeSize.width(), 0), timeSize);
    } else {
        geometry.avatar = QRect(kSideMargin, contentTop, kAvatarDiameter, kAvatarDiameter);
        // QRect::right() is the last pixel inside, hence the + 1: the avatar covers 8 to 47 and
        // the bubble starts at 48 + 12 = 60.
        geometry.bubble = QRect(QPoint(geometry.avatar.right() + 1 + kGap, contentTop), bubbleSize);
        geometry.time = QRect(QPoint(geometry.bubble.right() + 1 + kGap, 0), timeSize);
    }
    // The times above were given y = 0 for now. Here the time's last pixel row is set level with
    // the bubble's, the - 1 being there because bottom() is inclusive.
    geometry.time.moveBottom(contentTop + contentHeight - 1);
    // Centred in height: text 17 high in a bubble of 40 starts 11 below its top. Where the text
    // itself sets the height, this comes to kTextPaddingY.
    geometry.text =
        QRect(geometry.bubble.left() + kTextPaddingX + _textIndent,
              geometry.bubble.top() + (contentHeight - item.text.height()) / 2, item.text.width(), item.text.height());
    return geometry;
}

// The first row (drawn order) that reaches below `y` of the content.
qsizetype ChatMessageList::firstRowBelow(int y) const
{
    // From the second entry on, `_tops` lists where rows end. With tops 0, 76 and 145, y = 75
    // gives row 0 and y = 76 row 1. From 145 on the result is the number of rows, so callers must
    // check it before using it.
    const auto after = std::upper_bound(_tops.begin() + 1, _tops.end(), y);
    return qsizetype(after - (_tops.begin() + 1));
}

void ChatMessageList::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int offset = contentTop();
    bool spinning = false;
    // `<=` because bottom() is the last pixel row inside the area, not the one after it.
    for (qsizetype row = firstRowBelow(area.top() - offset);
         row < qsizetype(_items.size()) && _tops[size_t(row)] + offset <= area.bottom(); ++row) {
        const Item& item = itemAtRow(row);
        if (!item.message) continue;
        paintItem(painter, item, _tops[size_t(row)] + offset);
        spinning = spinning || (!item.message->isMine && !_authorOf(item.message->profileId));
    }
    // Painting a spinner is what starts the timer; turnSpinners stops it once none is in sight.
    if (spinning && !_spinnerTimer.isActive()) _spinnerTimer.start();
}

void ChatMessageList::paintItem(QPainter& painter, const Item& item, int top)
{
    const Message& message = *item.message;
    const QString time = relativeTime(message.createdAt, Clock::now());
    const Geometry geometry = geometryOf(item, top, time);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(message.isMine ? appTheme().primary : kOthersBubble);
    painter.drawRoundedRect(geometry.bubble, kCornerRadius, kCornerRadius);
    painter.restore();

    painter.setPen(message.isMine ? QColor(Qt::white) : QColor(Qt::black));
    painter.setFont(font());
    // Holds when the text takes one line as measure found it, so it can be drawn directly. Other
    // text is laid out again, as no layout is kept between paintings.
    if (item.text.height() == painter.fontMetrics().height() && !item.shownText.contains(QChar::LineSeparator)
        && item.text.width() == painter.fontMetrics().horizontalAdvance(item.shownText)) {
        painter.drawText(geometry.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.shownText);
    } else {
        QTextLayout layout(item.shownText, font());
        // Needs the same room as in measure, or the lines would break elsewhere than the bubble's
        // size allows for.
        layOutText(layout, textRoom(message));
        layout.draw(&painter, geometry.text.topLeft());
    }

    painter.setPen(kTimeColor);
    painter.setFont(timeFont(font()));
    painter.drawText(geometry.time, Qt::AlignLeft | Qt::AlignBottom, time);

    if (message.isMine) return;
    if (const Profile* author = _authorOf(message.profileId))
        paintAvatar(painter, geometry.avatar, author->username, font());
    else
        Spinner::paintArc(painter, QRectF(geometry.avatar.adjusted(4, 4, -4, -4)), appTheme().primary, _spinnerAngle);
}

void ChatMessageList::turnSpinners()
{
    // Six degrees every 16 ms make a full turn in 60 steps, about one second.
    _spinnerAngle = (_spinnerAngle + 6) % 360;
    const int offset = contentTop();
    QRegion spinners;
    for (qsizetype row = firstRowBelow(-offset);
         row < qsizetype(_items.size()) && _tops[size_t(row)] + offset < viewport()->height(); ++row) {
        const Item& item = itemAtRow(row);
        if (!item.message || item.message->isMine || _authorOf(item.message->profileId)) continue;
        // The same square as the avatar in geometryOf, so only the spinners are repainted and not
        // their bubbles.
        spinners += QRect(kSideMargin, _tops[size_t(row)] + offset + kRowPadding, kAvatarDiameter, kAvatarDiameter);
    }
    if (spinners.isEmpty() || !isVisible())
        _spinnerTimer.stop();
    else
        viewport()->update(spinners);
}

void ChatMessageList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A change of height alone matters too, since the scroll range and contentTop depend on it.
    layOut();
}

// Another font changes every bubble's size.
void ChatMessageList::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    measureFont();
    // No real width is -1, so layOut measures every item again although the width is the same.
    _laidOutWidth = -1;
    layOut();
}

void ChatMessageList::scrollContentsBy(int, int)
{
    // Nothing is moved here: painting reads the scroll bar through contentTop, so a repaint shows
    // the new position.
    viewport()->update();
}

// The text of a bubble can be copied from its menu.
void ChatMessageList::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint at = event->pos();
    const int offset = contentTop();
    const qsizetype row = firstRowBelow(at.y() - offset);
    // True below the last row and in an empty list. A point above a short conversation gives row 0
    // and fails the bubble test further down.
    if (row >= qsizetype(_items.size())) return;
    const Item& item = itemAtRow(row);
    if (!item.message) return;
    const Message& message = *item.message;
    if (!geometryOf(item, _tops[size_t(row)] + offset, relativeTime(message.createdAt, Clock::now()))
             .bubble.contains(at))
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Copied, because popup returns at once and the message may be gone by the time the action is
    // chosen.
    const QString content = message.content;
    menu->addAction(QStringLiteral("&Copy"), menu, [content] { QGuiApplication::clipboard()->setText(content); });
    menu->popup(event->globalPos());
}

}  // namespace teq
