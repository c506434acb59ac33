/*
 * Draws one shared conversation from a live feed of the messages table and sends new messages to
 * it. Each delivery from the feed replaces _messages, and _redraw rebuilds the bubbles from it.
 * Sending goes the other way: MessageBar inserts a row and draws nothing itself, so a sent message
 * appears once the feed delivers it. Author names come separately: _loadProfileCache reads each
 * profile once it is needed, keeps it in _profileCache and fills in the avatars already on screen.
 */
#include "pages/chat_page.h"

#include "models/relative_time.h"
#include "myWidgets/navigator.h"
#include "myWidgets/spinner.h"
#include "pages/time_entry_table_screen.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextBlock>
#include <QVBoxLayout>


namespace teq {

namespace {

constexpr int kAvatarDiameter = 40;
constexpr int kBubbleGap = 12;
constexpr int kBlankBesideBubble = 60;
constexpr int kRowPadding = 18;
constexpr int kMaxMessageLines = 6;

// These values are the page indexes in the stacked body, so the constructor has to insert the
// pages in this order.
enum BodyPage { LoadingPage, EmptyPage, MessagesPage };

QLabel* bubbleText(const Message& message)
{
    auto* bubble = new QLabel(message.content);
    bubble->setObjectName(QStringLiteral("bubbleText"));
    bubble->setWordWrap(true);
    // Plain text keeps markup typed by a user from being interpreted; it is shown as written.
    bubble->setTextFormat(Qt::PlainText);
    bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bubble->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 8px 12px; }")
                              .arg(message.isMine ? appTheme().primary.name() : QStringLiteral("#E0E0E0"),
                                   message.isMine ? QStringLiteral("white") : QStringLiteral("black")));
    return bubble;
}

// Built outside the coroutine: GCC 12 rejects a braced row map inside one.
supabase::Row messageRow(const QString& profileId, const QString& content)
{
    return supabase::Row{{"profile_id", toStd(profileId)}, {"content", toStd(content)}};
}

QLabel* timeText(const Message& message)
{
    // Worked out when the bubble is drawn; it does not advance by itself, only with the next
    // redraw.
    auto* time = new QLabel(relativeTime(message.createdAt, Clock::now()));
    time->setObjectName(QStringLiteral("bubbleTime"));
    time->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
    return time;
}

}  // namespace

// A round avatar holding the author's user name scaled down to fit; a spinner until it is known.
class ChatAvatar : public QWidget {
public:
    explicit ChatAvatar(const std::optional<Profile>& author, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("avatar"));
        setFixedSize(kAvatarDiameter, kAvatarDiameter);
        // With an author at hand no spinner is made. Otherwise the spinner also serves as the mark
        // for "name unknown", which paintEvent tests.
        if (author)
            _username = author->username;
        else
            _spinner = new Spinner(this, appTheme().primary, kAvatarDiameter - 8);
        layoutSpinner();
    }

    void setUsername(const QString& username)
    {
        _username = username;
        // Deleting null does nothing, so a second call with a new name is harmless.
        delete _spinner;
        _spinner = nullptr;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // While the spinner is there it is the whole picture; circle and name are left out.
        if (_spinner) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(appTheme().primary.lighter(170));
        painter.drawEllipse(rect());
        // The name shrinks until it fits inside the circle.
        const int room = width() - 10;
        // A 40 pixel avatar leaves 30 for the name. The size falls from 14 one pixel at a time and
        // stops at 4, so a very long name can still be wider than the room.
        QFont font = this->font();
        int pixelSize = 14;
        font.setPixelSize(pixelSize);
        while (pixelSize > 4 && QFontMetrics(font).horizontalAdvance(_username) > room) font.setPixelSize(--pixelSize);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter, _username);
    }

private:
    void layoutSpinner()
    {
        // Run once from the constructor, after the size is fixed; as the avatar never changes
        // size, the spinner needs no later move.
        if (_spinner) _spinner->move((width() - _spinner->sizeHint().width()) / 2, (height() - _spinner->sizeHint().height()) / 2);
    }

    QString _username;
    Spinner* _spinner = nullptr;
};

ChatBubble::ChatBubble(const Message& message, const std::optional<Profile>& author, QWidget* parent)
    : QWidget(parent), _message(message)
{
    setObjectName(QStringLiteral("chatBubble"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, kRowPadding, 8, kRowPadding);
    row->setSpacing(0);
    // The leading stretch pushes one's own bubble to the right. This branch returns with _avatar
    // still null, which setAuthor relies on.
    if (message.isMine) {
        row->addStretch(1);
        row->addSpacing(kBlankBesideBubble);
        row->addWidget(timeText(message), 0, Qt::AlignBottom);
        row->addSpacing(kBubbleGap);
        row->addWidget(bubbleText(message));
        row->addSpacing(kBubbleGap);
        return;
    }
    _avatar = new ChatAvatar(author);
    row->addWidget(_avatar, 0, Qt::AlignTop);
    row->addSpacing(kBubbleGap);
    row->addWidget(bubbleText(message));
    row->addSpacing(kBubbleGap);
    row->addWidget(timeText(message), 0, Qt::AlignBottom);
    row->addSpacing(kBlankBesideBubble);
    row->addStretch(1);
}

void ChatBubble::setAuthor(const Profile& author)
{
    // One's own bubbles have no avatar, so the call passes over them.
    if (_avatar) _avatar->setUsername(author.username);
}

MessageBar::MessageBar(QString myUserId, QWidget* parent) : QWidget(parent), _myUserId(std::move(myUserId))
{
    setObjectName(QStringLiteral("messageBar"));
    // A QWidget subclass paints its style sheet background only with this attribute. In the
    // selector below, "teq--MessageBar" is how Qt style sheets write the class teq::MessageBar.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("teq--MessageBar { background: #EEEEEE; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);

    _textController = new QPlainTextEdit;
    _textController->setObjectName(QStringLiteral("messageField"));
    _textController->setPlaceholderText(QStringLiteral("Type a message"));
    _textController->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; background: transparent; }"));
    _textController->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next control instead of putting a tab character into the message.
    _textController->setTabChangesFocus(true);
    connect(_textController, &QPlainTextEdit::textChanged, this, &MessageBar::_fitHeight);
    _textController->installEventFilter(this);

    auto* send = new QPushButton(QStringLiteral("Send"));
    send->setObjectName(QStringLiteral("sendButton"));
    send->setFlat(true);
    send->setCursor(Qt::PointingHandCursor);
    connect(send, &QPushButton::clicked, this, [this] { launch(_submitMessage(), QStringLiteral("Sending a message")); });

    row->addWidget(_textController, 1);
    row->addWidget(send, 0, Qt::AlignBottom);
    // No text has changed yet, so the starting height must be set by hand.
    _fitHeight();
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _textController || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Key_Return is the main key and Key_Enter the one on the keypad. Other keys return false and
    // reach the field as usual.
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & Qt::ShiftModifier)
        _textController->textCursor().insertText(QStringLiteral("\n"));
    else
        launch(_submitMessage(), QStringLiteral("Sending a message"));
    // Marks the key as handled; otherwise the field would add a line break of its own.
    return true;
}

// The field grows with its text up to a few lines, then scrolls.
void MessageBar::_fitHeight()
{
    int lines = 0;
    // Counts wrapped lines, not just line breaks: a paragraph wrapped over three lines followed by
    // a blank one gives 4. A block not yet laid out reports 0 lines and is counted as 1.
    for (QTextBlock block = _textController->document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout()->lineCount());
    // Nine lines are cut to 6, and the scroll bar covers the rest.
    lines = qBound(1, lines, kMaxMessageLines);
    const int margins = 2 * int(_textController->document()->documentMargin()) + 2 * _textController->frameWidth();
    _textController->setFixedHeight(lines * _textController->fontMetrics().lineSpacing() + margins + 4);
}

QCoro::Task<> MessageBar::_submitMessage()
{
    const QString text = _textController->toPlainText();
    // Only an empty field is refused; the text is not trimmed, so blanks alone are sent.
    if (text.isEmpty()) co_return;
    QPointer<MessageBar> self(this);
    const QString myUserId = _myUserId;
    // Cleared before the wait, so that a second Enter finds an empty field and cannot send the
    // same text twice, and the user can go on typing.
    _textController->clear();

    std::optional<QString> failure;
    try {
        co_await supabase().from(QString("messages"))
            .insert(messageRow(myUserId, text))
            .execute();
    } catch (const supabase::PostgrestException& error) {
        // The database's own message is shown to the user; any other exception gets a general
        // text.
        failure = error.message;
    } catch (const std::exception&) {
        failure = QString("Unexpected error occured.");
    }
    // After success there is nothing left to do, and if the bar is gone there is no field to
    // restore.
    if (!self || !failure) co_return;
    showErrorNotice(this, *failure);
    // What was typed is not lost: it goes back in front of anything typed since.
    _textController->setPlainText(text + _textController->toPlainText());
    // setPlainText puts the cursor at the start. If "hi" failed and " there" was typed meanwhile,
    // the field now holds "hi there" with the cursor behind it.
    _textController->moveCursor(QTextCursor::End);
}

ChatPage::ChatPage(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("chatPage"));
    setTitle(QStringLiteral("Chat"));
    QTabBar* tabs = setTabs({{QIcon(), QStringLiteral("Time Entries")}, {QIcon(), QStringLiteral("Chat")}}, 1);
    connect(tabs, &QTabBar::tabBarClicked, this, &ChatPage::_openTab);

    // Has to come before the message bar is made and the first delivery is read, as both take this
    // id. It stays empty with nobody signed in.
    if (const auto user = supabase().auth().currentUser()) _myUserId = user->id;

    _body = new QStackedWidget;
    _body->setObjectName(QStringLiteral("chatBody"));
    _body->insertWidget(LoadingPage, Spinner::centered());
    auto* empty = new QLabel(QStringLiteral("Start your conversation now :)"));
    empty->setObjectName(QStringLiteral("emptyChat"));
    empty->setAlignment(Qt::AlignCenter);
    _body->insertWidget(EmptyPage, empty);
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("messageList"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("bubbles"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    _listLayout->addStretch(1);   // few messages sit at the bottom
    _scroll->setWidget(_list);
    _body->insertWidget(MessagesPage, _scroll);
    // The view follows the newest message unless the reader has scrolled up to older ones.
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Within 4 pixels of the end counts as the bottom: with a maximum of 1000, a value of 996
    // follows and 990 does not.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { _followNewest = value >= bar->maximum() - 4; });
    // When new bubbles lengthen the list, the maximum grows before the value moves, so
    // _followNewest still tells where the reader was.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (_followNewest) bar->setValue(maximum);
    });

    _messageBar = new MessageBar(_myUserId);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_body, 1);
    column->addWidget(_messageBar);
    setBody(page);

    _feed = supabase().stream(QStringLiteral("messages"), QStringLiteral("id"), QStringLiteral("created_at"), false, this);
    connect(_feed, &supabase::TableStream::rowsChanged, this, &ChatPage::_showDelivery);
    connect(_feed, &supabase::TableStream::streamError, this, [this](const QString& message) {
        debugLog(QStringLiteral("Chat feed error: ") + message);
        // Before the first delivery the user sees just a spinner and needs the notice. Later
        // errors are only logged, and the messages already shown stay.
        if (!_messages) showErrorNotice(this, message);
    });
    // Without a delivery this brings up the loading page.
    _redraw();
}

void ChatPage::showEvent(QShowEvent* event)
{
    ScreenScaffold::showEvent(event);
    // Puts the cursor in the message field whenever the page is shown, so typing can start without
    // a click.
    _messageBar->textField()->setFocus();
}

QList<Message> ChatPage::messagesOf(const supabase::Row& rows, const QString& myUserId)
{
    QList<Message> messages;
    for (const auto& row : rows) {
        // The try sits inside the loop, so an exception costs one row and the loop goes on.
        try {
            messages.append(Message::fromMap(row, myUserId));
        } catch (const std::exception& error) {
            debugLog(QStringLiteral("Chat: skipped a message row: ") + errorText(error));
        }
    }
    return messages;
}

void ChatPage::_showDelivery(const supabase::Row& rows)
{
    // An empty delivery still sets the optional, which is how _redraw tells "no messages" from
    // "not loaded yet".
    _messages = messagesOf(rows, _myUserId);
    _redraw();
}

void ChatPage::_redraw()
{
    if (!_messages) {
        _body->setCurrentIndex(LoadingPage);
        return;
    }
    // Each delivery is the whole list; the bubbles are drawn again from it.
    qDeleteAll(_list->findChildren<ChatBubble*>(QString(), Qt::FindDirectChildrenOnly));
    // Tested after the old bubbles are deleted, so none are left over when a delivery comes in
    // empty.
    if (_messages->isEmpty()) {
        _body->setCurrentIndex(EmptyPage);
        return;
    }
    // Newest first in the list, so drawn from its end: the newest sits at the bottom.
    for (auto message = _messages->crbegin(); message != _messages->crend(); ++message) {
        // Called for each message, yet an author with ten messages causes one request: the cache
        // and the set of running loads stop the repeats.
        launch(_loadProfileCache(message->profileId), QStringLiteral("Loading a chat author"));
        const auto cached = _profileCache.constFind(message->profileId);
        // An author not in the cache gets a spinner, which _showAuthor replaces when the profile
        // arrives. Bubbles are added after the stretch, which stays first in the layout.
        _listLayout->addWidget(new ChatBubble(*message, cached == _profileCache.cend() ? std::nullopt : std::optional(*cached)));
    }
    _body->setCurrentIndex(MessagesPage);
}

QCoro::Task<> ChatPage::_loadProfileCache(QString profileId)
{
    // The id is taken by value because the list it comes from may be replaced by another delivery
    // during the wait.
    if (_profileCache.contains(profileId) || _profilesLoading.contains(profileId)) co_return;
    QPointer<ChatPage> self(this);
    // Entered before the wait, so that later calls for the same author see the running load.
    _profilesLoading.insert(profileId);

    std::optional<Profile> author;
    QString failure;
    try {
        const supabase::Row row =
            co_await supabase().from(QString("profiles")).select(QString("*")).eq(QString("id"), profileId).single();
        author = Profile::fromMap(row);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self) co_return;
    // Removed on success and failure alike; if a failed id stayed in the set, that author would
    // never be asked for again.
    _profilesLoading.remove(profileId);
    if (!author) {
        // The avatars stay spinners; the next delivery tries again.
        debugLog(QString("Chat: the author %1 could not be read: %2").arg(profileId, failure));
        co_return;
    }
    _profileCache.insert(profileId, *author);
    _showAuthor(*author);
}

void ChatPage::_showAuthor(const Profile& author)
{
    // Searches the bubbles present now instead of remembering those that asked, since a delivery
    // during the wait may have deleted and redrawn them.
    for (ChatBubble* bubble : _list->findChildren<ChatBubble*>())
        if (bubble->message().profileId == author.id) bubble->setAuthor(author);
}

void ChatPage::_openTab(int index)
{
    if (index != 0) return;   // "Chat" is this screen
    // Replaces this screen rather than stacking on top of it, so switching tabs does not pile up
    // screens.
    navigator().pushReplacement(new TimeEntryTableScreen);
}

}  // namespace teq
