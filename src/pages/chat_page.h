#pragma once

#include "models/message.h"
#include "models/profile.h"
#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace supabase {
class TableStream;
}

namespace teq {

class ChatAvatar;

// One message in the conversation (`_ChatBubble`): others' from the left with the author's
// avatar, one's own from the right in the primary colour.
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    ChatBubble(const Message& message, const std::optional<Profile>& author, QWidget* parent = nullptr);

    const Message& message() const { return _message; }
    void setAuthor(const Profile& author);   // the avatar shows the name instead of a spinner

private:
    Message _message;
    ChatAvatar* _avatar = nullptr;
};

// The band under the conversation (`_MessageBar`): a growing text field and "Send".
class MessageBar : public QWidget {
    Q_OBJECT
public:
    MessageBar(QString myUserId, QWidget* parent = nullptr);

    QPlainTextEdit* textField() const { return _textController; }

protected:
    // Enter sends; Shift+Enter starts a new line.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> _submitMessage();
    void _fitHeight();

    QString _myUserId;
    QPlainTextEdit* _textController = nullptr;
};

// "Chat": the one conversation of all users, fed live from the `messages` table.
class ChatPage : public ScreenScaffold {
    Q_OBJECT
public:
    explicit ChatPage(QWidget* parent = nullptr);

    // The messages of a delivery, in its order. A row that cannot be read is left out and
    // logged, so that one bad row never hides the rest of the conversation.
    static QList<Message> messagesOf(const supabase::Row& rows, const QString& myUserId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _showDelivery(const supabase::Row& rows);
    void _redraw();
    QCoro::Task<> _loadProfileCache(QString profileId);
    void _showAuthor(const Profile& author);
    void _openTab(int index);

    QString _myUserId;
    supabase::TableStream* _feed = nullptr;
    std::optional<QList<Message>> _messages;   // newest first; none until the first delivery
    QHash<QString, Profile> _profileCache;
    QSet<QString> _profilesLoading;
    bool _followNewest = true;

    QStackedWidget* _body = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    MessageBar* _messageBar = nullptr;
};

}  // namespace teq
