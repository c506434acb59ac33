/*
 * Shows the chat as a list of messages that follows a live feed, with a bar below for sending. The
 * feed delivers either the full set of rows, which replaces the list, or single edits applied at
 * their positions. Both paths start a read for each author not yet known, and the list looks
 * authors up in the page's cache through a callback. Sending just inserts a row in the database;
 * the message is not added to the list here but arrives through the feed.
 */
#include "pages/chat_page.h"

#include "myWidgets/chat_message_list.h"
#include "myWidgets/navigator.h"
#include "myWidgets/notices.h"
#include "myWidgets/spinner.h"
#include "pages/dashboard_page.h"
#include "pages/time_entry_table_screen.h"
#include "supabase/supabase_client.h"
#include "supabase/table_stream.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace teq {

namespace {

constexpr int kMaxMessageLines = 6;

// Indexes into _body, which the constructor fills in this order.
enum BodyPage { LoadingPage, EmptyPage, MessagesPage };

// Built outside the coroutine (the GCC 12 rule in CONTRIBUTING.md).
supabase::Row messageRow(const QString& profileId, const QString& content)
{
    // The row carries just the author and the text; created_at, by which the feed is ordered, is
    // not sent.
    return supabase::Row{{"profile_id", toStd(profileId)}, {"content", toStd(content)}};
}

// Characters as the database counts them (code points, not UTF-16 units).
qsizetype characterCount(const QString& text)
{
    // An emoji outside the basic plane takes two units in a QString but counts as 1 here, so the
    // limit is measured as the database measures it.
    return text.toUcs4().size();
}

}  // namespace

MessageBar::MessageBar(QString myUserId, QWidget* parent) : QWidget(parent), _myUserId(std::move(myUserId))
{
    setObjectName(QStringLiteral("messageBar"));
    // Without this attribute a plain QWidget subclass does not paint a style sheet background. In
    // the selector below, "--" stands for the "::" of the namespace.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("teq--MessageBar { background: #EEEEEE; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);

    _textController = new QPlainTextEdit;
    _textController->setObjectName(QStringLiteral("messageField"));
    _textController->setPlaceholderText(QStringLiteral("Type a message"));
    _textController->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; background: transparent; }"));
    _textController->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next widget instead of typing a tab into the message.
    _textController->setTabChangesFocus(true);
    connect(_textController, &QPlainTextEdit::textChanged, this, &MessageBar::_fitHeight);
    // The filter sees key presses before the field does, which lets Enter send instead of breaking
    // the line.
    _textController->installEventFilter(this);

    auto* send = new QPushButton(QStringLiteral("Send"));
    send->setObjectName(QStringLiteral("sendButton"));
    send->setFlat(true);
    send->setCursor(Qt::PointingHandCursor);
    connect(send, &QPushButton::clicked, this,
            [this] { launch(_submitMessage(), QStringLiteral("Sending a message")); });

    row->addWidget(_textController, 1);
    row->addWidget(send, 0, Qt::AlignBottom);
    // textChanged has not fired yet, so the height for the empty field is set by hand.
    _fitHeight();
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event)
{
    // Events that are not key presses of the field go on to the base class; other keys return
    // false below and reach the field as usual.
    if (watched != _textController || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Shift+Enter breaks the line and plain Enter sends. In both cases the event ends here, or the
    // field would handle the key as well.
    if (key->modifiers() & Qt::ShiftModifier)
        _textController->textCursor().insertText(QStringLiteral("\n"));
    else
        launch(_submitMessage(), QStringLiteral("Sending a message"));
    return true;
}

// The field grows with its text up to a few lines, then scrolls.
void MessageBar::_fitHeight()
{
    // Counts lines as wrapped, not just paragraphs: three paragraphs of which one wraps into two
    // lines make 4. A block not laid out yet reports 0 lines and counts as 1, and a text of ten
    // lines is held at 6.
    int lines = 0;
    for (QTextBlock block = _textController->document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout()->lineCount());
    lines = qBound(1, lines, kMaxMessageLines);
    // Document margin and frame both occur at the top and at the bottom, hence twice each.
    const int margins = 2 * int(_textController->document()->documentMargin()) + 2 * _textController->frameWidth();
    _textController->setFixedHeight(lines * _textController->fontMetrics().lineSpacing() + margins + 4);
}

QCoro::Task<> MessageBar::_submitMessage()
{
    const QString text = _textController->toPlainText();
    if (text.isEmpty()) co_return;
    if (const qsizetype length = characterCount(text); length > kMaxMessageLength) {
        // Refused before sending: the field keeps the text so it can be shortened.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        showErrorNotice(this, QStringLiteral("A message can hold at most %1 characters; this one has %2.")
                                  .arg(english.toString(kMaxMessageLength), english.toString(length)));
        co_return;
    }
    QPointer<MessageBar> self(this);
    const QString myUserId = _myUserId;
    // Cleared before the wait, so the next message can be typed at once and a second Enter finds
    // an empty field instead of sending the same text twice.
    _textController->clear();

    std::optional<QString> failure;
    // A refusal by the database is shown in its own words, other failures with a general text.
    try {
        co_await supabase().from(QString("messages")).insert(messageRow(myUserId, text)).execute();
    } catch (const supabase::PostgrestException& error) {
        failure = error.message;
    } catch (const std::exception&) {
        failure = QString("Unexpected error occured.");
    }
    if (!self || !failure) co_return;
    // If "abc" fails after "de" has been typed, the field ends up with "abcde".
    showErrorNotice(this, *failure);
    // What was typed is not lost: it goes back in front of anything typed since.
    _textController->setPlainText(text + _textController->toPlainText());
    // Setting the text puts the cursor at the start; typing should go on at the end.
    _textController->moveCursor(QTextCursor::End);
}

ChatPage::ChatPage(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("chatPage"));
    setTitle(QStringLiteral("Chat"));
    // tabBarClicked also fires for the tab already selected, which _openTab() ignores.
    QTabBar* tabs = setTabs({{QIcon(), QStringLiteral("Time Entries")}, {QIcon(), QStringLiteral("Chat")}}, 1);
    connect(tabs, &QTabBar::tabBarClicked, this, &ChatPage::_openTab);

    // Has to come before the message bar is built, as the bar gets the id through its constructor.
    // With nobody signed in the id stays empty.
    if (const auto user = supabase().auth().currentUser()) _myUserId = user->id;

    _body = new QStackedWidget;
    _body->setObjectName(QStringLiteral("chatBody"));
    _body->insertWidget(LoadingPage, Spinner::centered());
    auto* empty = new QLabel(QStringLiteral("Start your conversation now :)"));
    empty->setObjectName(QStringLiteral("emptyChat"));
    empty->setAlignment(Qt::AlignCenter);
    _body->insertWidget(EmptyPage, empty);
    // Hands out a pointer to the cached profile itself, so it should not be kept across changes to
    // the cache. Null means that the author has not been read yet.
    _list = new ChatMessageList([this](const QString& profileId) -> const Profile* {
        const auto cached = _profileCache.constFind(profileId);
        return cached == _profileCache.cend() ? nullptr : &*cached;
    });
    _body->insertWidget(MessagesPage, _list);

    _messageBar = new MessageBar(_myUserId);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_body, 1);
    column->addWidget(_messageBar);
    setBody(page);

    _feed =
        supabase().stream(QStringLiteral("messages"), QStringLiteral("id"), QStringLiteral("created_at"), false, this);
    connect(_feed, &supabase::TableStream::rowsReplaced, this, &ChatPage::_showDelivery);
    connect(_feed, &supabase::TableStream::rowsEdited, this,
            [this](const supabase::Row&, const supabase::RowEdits& edits) { _showEdits(edits); });
    connect(_feed, &supabase::TableStream::streamError, this, [this](const QString& message) {
        debugLog(QStringLiteral("Chat feed error: ") + message);
        // Before the first delivery the user would see nothing but a spinner, so the error is
        // shown. Later ones are just logged, and the messages stay in view.
        if (!_delivered) showErrorNotice(this, message);
    });
    _showBody();
}

void ChatPage::showEvent(QShowEvent* event)
{
    ScreenScaffold::showEvent(event);
    _messageBar->textField()->setFocus();
}

// A row that cannot be read becomes an empty value instead of an exception, so one bad row does
// not take down the whole conversation.
std::optional<Message> ChatPage::messageOf(const supabase::Row& row, const QString& myUserId)
{
    try {
        return Message::fromMap(row, myUserId);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("Chat: skipped a message row: ") + errorText(error));
        return std::nullopt;
    }
}

void ChatPage::_showDelivery(const supabase::Row& rows)
{
    std::vector<std::optional<Message>> messages;
    messages.reserve(rows.size());
    for (const auto& row : rows) {
        // Unreadable rows are added too: message i must stay row i, because later edits address
        // the list by the feed's positions.
        messages.push_back(messageOf(row, _myUserId));
        if (messages.back()) _needAuthor(messages.back()->profileId);
    }
    _list->setMessages(std::move(messages));
    // Set before _showBody(), which would otherwise leave the spinner up.
    _delivered = true;
    _retryFailedAuthors();
    _showBody();
}

// Only what changed is read and measured again; the rest of the conversation stays as drawn.
void ChatPage::_showEdits(const QList<supabase::RowEdit>& edits)
{
    // Each edit works on the list as the earlier ones left it, so their order must be kept.
    for (const supabase::RowEdit& edit : edits) {
        if (edit.kind == supabase::RowEdit::Kind::Removed) {
            _list->removeAt(edit.position);
            continue;
        }
        std::optional<Message> message = messageOf(edit.row, _myUserId);
        if (message) _needAuthor(message->profileId);
        _list->insertAt(edit.position, std::move(message));
    }
    // Called once for the whole batch, after the last edit and before the body is chosen.
    _list->endEdits();
    _retryFailedAuthors();
    _showBody();
}

void ChatPage::_showBody()
{
    // Before the first delivery an empty list does not yet mean an empty chat, so the spinner is
    // shown and not the invitation.
    if (!_delivered)
        _body->setCurrentIndex(LoadingPage);
    else
        _body->setCurrentIndex(_list->messageCount() == 0 ? EmptyPage : MessagesPage);
}

// Each author is read once; messages of an author being read wait for that one answer.
void ChatPage::_needAuthor(const QString& profileId)
{
    // Failed authors are skipped as well; otherwise each of their messages in a delivery could
    // start another read. _retryFailedAuthors() makes them eligible again.
    if (_profileCache.contains(profileId) || _profilesLoading.contains(profileId)
        || _profilesFailed.contains(profileId))
        return;
    launch(_loadProfileCache(profileId), QStringLiteral("Loading a chat author"));
}

void ChatPage::_retryFailedAuthors()
{
    // The set is emptied first because _needAuthor() passes over the ids in it. Looping over the
    // taken copy also lets a new failure be recorded meanwhile.
    const QSet<QString> failed = std::exchange(_profilesFailed, {});
    for (const QString& profileId : failed) _needAuthor(profileId);
}

QCoro::Task<> ChatPage::_loadProfileCache(QString profileId)
{
    if (_profileCache.contains(profileId) || _profilesLoading.contains(profileId)) co_return;
    QPointer<ChatPage> self(this);
    // Marked before the first wait, so the author's next message in the same delivery finds the
    // read already under way.
    _profilesLoading.insert(profileId);

    std::optional<Profile> author;
    QString failure;
    try {
        // single() expects exactly one row, so a missing profile ends up in the handler like a
        // failed request.
        const supabase::Row row =
            co_await supabase().from(QString("profiles")).select(QString("*")).eq(QString("id"), profileId).single();
        author = Profile::fromMap(row);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self) co_return;
    // Removed on success and failure alike; an id left here would block further reads of that
    // author.
    _profilesLoading.remove(profileId);
    if (!author) {
        // The avatars stay spinners; the next delivery tries again.
        debugLog(QString("Chat: the author %1 could not be read: %2").arg(profileId, failure));
        _profilesFailed.insert(profileId);
        co_return;
    }
    // Cached before the list is told, since the list fetches the profile through the lookup into
    // this cache.
    _profileCache.insert(profileId, *author);
    _list->showAuthor(profileId);
}

void ChatPage::_openTab(int index)
{
    if (index != 0) return;  // "Chat" is this screen
    // Straight after registration the chat is the whole history: the time entries then open over
    // the dashboard, so that their back arrow leads somewhere.
    if (navigator().canPop()) {
        // Takes the chat's place, so going back leads to the page beneath it.
        navigator().pushReplacement(new TimeEntryTableScreen);
        return;
    }
    navigator().replaceAll(new DashboardPage);
    // Pushed after the dashboard has become the sole page, which puts the dashboard underneath.
    navigator().push(new TimeEntryTableScreen);
}

}  // namespace teq
