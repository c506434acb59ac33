/*
 * Builds the profile page and carries out its actions: reading the account's row, editing the full
 * name and opening account management. The constructor creates the widgets first and then launches
 * the load, because the coroutines write into those widgets. The state lives in plain members
 * (loading and editing flags, names, badge texts); a method changes them and calls _redraw, which
 * sets texts and visibility from them. Each coroutine holds a QPointer to the screen and tests it
 * after an await, since the screen may be destroyed while a request or dialog is pending.
 */
#include "pages/profile_screen.h"

#include "myWidgets/account_management_popup.h"
#include "myWidgets/card.h"
#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/spinner.h"
#include "myWidgets/teq_logo.h"
#include "myWidgets/text_field.h"
#include "pages/login_page.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

namespace {

// The two drawn symbols below use coordinates on a 24 by 24 grid, so a change here needs their
// numbers changed as well.
constexpr int kIconSize = 24;
// These four widths feed kRowTextWidth: 460 - 2 * 16 - 24 - 12 = 392 pixels, the width at which
// _redraw measures the wrapped badge description.
constexpr int kCardWidth = 460;
constexpr int kCardMargin = 16;
constexpr int kIconGap = 12;
// What is left of the card's width beside a row's icon.
constexpr int kRowTextWidth = kCardWidth - 2 * kCardMargin - kIconSize - kIconGap;
const QColor kIconColor(0x61, 0x61, 0x61);

// The values are the indexes at which the constructor inserts the pages, and _redraw selects by
// them, so the order here and there must agree.
enum Page { LoadingPage, ProfilePage };

// The label has no parent yet; the layout that takes it in hands it to the widget it belongs to.
QLabel* iconLabel(const QPixmap& pixmap)
{
    auto* label = new QLabel;
    label->setFixedSize(kIconSize, kIconSize);
    label->setPixmap(pixmap);
    return label;
}

// The e-mail and account symbols are not among the shared icons; they are drawn here.
QPixmap envelopePixmap()
{
    QPixmap pixmap(kIconSize, kIconSize);
    // A new QPixmap holds undefined pixels, so it is cleared before anything is drawn; the
    // transparent fill lets the card show through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kIconColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
    // The flap runs from the upper left corner down to (12, 13), the middle of the 24-pixel width,
    // and back up to the right.
    painter.drawPolyline(QPolygonF({QPointF(3.5, 6), QPointF(12, 13), QPointF(20.5, 6)}));
    return pixmap;
}

QPixmap accountPixmap()
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kIconColor, 2));
    painter.drawEllipse(QRectF(2, 2, 20, 20));
    // The 14-pixel person starts at x = 5 and so ends at 19, which centres it on 12, the middle of
    // the ring drawn from 2 to 22.
    painter.drawPixmap(QRect(5, 4, 14, 14), teqIconPixmap(IconName::Person, 14, kIconColor));
    return pixmap;
}

// The returned layout has no parent, so the caller must add it to another layout. The icon is
// aligned to the top to stay beside the first line when the content wraps, and the content's
// stretch of 1 gives it the rest of the width.
QHBoxLayout* iconRow(const QPixmap& icon, QWidget* content)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(kIconGap);
    row->addWidget(iconLabel(icon), 0, Qt::AlignTop);
    row->addWidget(content, 1);
    return row;
}

// Suits fields that are shown even when blank; optionalText keeps a missing value apart from an
// empty one, which the badge needs.
QString textOrEmpty(const Row& row, std::string_view key)
{
    return hasValue(row, key) ? textOf(row, key) : QString();
}

// Built outside the coroutine (the GCC 12 rule in CONTRIBUTING.md).
supabase::Row fullNameRow(const QString& fullName)
{
    return supabase::Row{{"full_name", toStd(fullName)}};
}

std::optional<QString> optionalText(const Row& row, std::string_view key)
{
    if (!hasValue(row, key)) return std::nullopt;
    return textOf(row, key);
}

}  // namespace

// The order matters: _buildCard creates the labels and buttons that _loadProfile and _redraw use.
// The closing _redraw runs with _loading still true while the request is pending, so the spinner
// shows first and the edit-only widgets start hidden.
ProfileScreen::ProfileScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("profileScreen"));
    askBeforeLeaving();
    auto* title = new QLabel(QStringLiteral("Profile"));
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
    setTitleWidget(title);
    setTitleBarColors(appTheme().primary, Qt::white);

    _pages = new QStackedWidget;
    _pages->insertWidget(LoadingPage, Spinner::centered());
    auto* background = new QWidget;
    background->setObjectName(QStringLiteral("profileBackground"));
    background->setAttribute(Qt::WA_StyledBackground);
    background->setStyleSheet(QStringLiteral("#profileBackground { background: #EEEEEE; }"));
    auto* centre = new QVBoxLayout(background);
    centre->setContentsMargins(16, 16, 16, 16);
    centre->addStretch(1);
    centre->addWidget(_buildCard(), 0, Qt::AlignHCenter);
    centre->addStretch(1);
    _pages->insertWidget(ProfilePage, background);
    setBody(_pages);

    launch(_loadProfile(), QStringLiteral("Reading the profile"));
    _redraw();
}

// Creates the labels empty and keeps pointers to those that change; their texts come from _redraw.
// The layouts pass the widgets to the card, so the member pointers do not own them.
QWidget* ProfileScreen::_buildCard()
{
    auto* card = new Card(nullptr, 16, 4);
    card->setObjectName(QStringLiteral("profileCard"));
    // One width, so that the layout asks the card's height for the width it really gets and a
    // wrapped badge description shows all its lines.
    card->setFixedWidth(kCardWidth);
    card->setMinimumHeight(300);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(14);

    column->addWidget(teqLogo(40), 0, Qt::AlignHCenter);
    auto* heading = new QLabel(QStringLiteral("Profile Information"));
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 20px; font-weight: bold;").arg(appTheme().primary.name()));
    column->addWidget(heading, 0, Qt::AlignHCenter);

    _usernameText = new QLabel;
    _usernameText->setObjectName(QStringLiteral("usernameText"));
    column->addLayout(iconRow(teqIconPixmap(IconName::Person, kIconSize, kIconColor), _usernameText));
    _emailText = new QLabel;
    _emailText->setObjectName(QStringLiteral("emailText"));
    column->addLayout(iconRow(envelopePixmap(), _emailText));

    // The label and the text field share one row with the same stretch. _redraw shows one of them
    // at a time, and that one takes the width left by the edit button.
    auto* fullName = new QWidget;
    auto* fullNameRow = new QHBoxLayout(fullName);
    fullNameRow->setContentsMargins(0, 0, 0, 0);
    _fullNameText = new QLabel;
    _fullNameText->setObjectName(QStringLiteral("fullNameText"));
    _fullNameField = new TextField(QStringLiteral("Full Name"));
    _fullNameField->setObjectName(QStringLiteral("fullNameField"));
    _editButton = new QToolButton;
    _editButton->setObjectName(QStringLiteral("editButton"));
    _editButton->setAutoRaise(true);
    _editButton->setIconSize(QSize(kIconSize, kIconSize));
    _editButton->setCursor(Qt::PointingHandCursor);
    // One button both opens and cancels editing; _editing decides at the moment of the click, and
    // _redraw changes the icon and tooltip to match.
    connect(_editButton, &QToolButton::clicked, this, [this] { _editing ? _cancelEditing() : _startEditing(); });
    fullNameRow->addWidget(_fullNameText, 1);
    fullNameRow->addWidget(_fullNameField, 1);
    fullNameRow->addWidget(_editButton);
    column->addLayout(iconRow(accountPixmap(), fullName));

    // The badge row is wrapped in a widget of its own because a layout cannot be hidden, while
    // _redraw has to hide icon and texts together.
    _badgeRow = new QWidget;
    _badgeRow->setObjectName(QStringLiteral("badgeRow"));
    auto* badgeLayout = new QHBoxLayout(_badgeRow);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    auto* badgeTexts = new QWidget;
    auto* badgeColumn = new QVBoxLayout(badgeTexts);
    badgeColumn->setContentsMargins(0, 0, 0, 0);
    _badgeText = new QLabel;
    _badgeText->setObjectName(QStringLiteral("badgeText"));
    _badgeText->setStyleSheet(QStringLiteral("font-size: 16px;"));
    _descriptionText = new QLabel;
    _descriptionText->setObjectName(QStringLiteral("badgeDescriptionText"));
    _descriptionText->setWordWrap(true);
    _descriptionText->setStyleSheet(QStringLiteral("color: #757575; font-size: 14px;"));
    badgeColumn->addWidget(_badgeText);
    badgeColumn->addWidget(_descriptionText);
    badgeLayout->addLayout(iconRow(teqIconPixmap(IconName::AdminPanelSettings, kIconSize, kIconColor), badgeTexts));
    column->addWidget(_badgeRow);

    _saveButton = new QPushButton(QStringLiteral("Save"));
    _saveButton->setObjectName(QStringLiteral("saveButton"));
    connect(_saveButton, &QPushButton::clicked, this,
            [this] { launch(_updateProfileAndCloseEditing(), QStringLiteral("Saving the profile")); });
    column->addWidget(_saveButton, 0, Qt::AlignRight);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    column->addWidget(divider);
    auto* manage = new QPushButton(QStringLiteral("Manage Account"));
    manage->setObjectName(QStringLiteral("manageAccountButton"));
    manage->setFlat(true);
    manage->setCursor(Qt::PointingHandCursor);
    manage->setStyleSheet(QStringLiteral("QPushButton { color: #2196F3; font-size: 11px; padding: 4px 8px; }"));
    connect(manage, &QPushButton::clicked, this,
            [this] { launch(_openAccountManagement(), QStringLiteral("Account management")); });
    column->addWidget(manage, 0, Qt::AlignHCenter);
    return card;
}

// Fills the members from the account and its profiles row, then switches from the spinner to the
// card. The e-mail comes from the signed-in account, the other texts from the row.
QCoro::Task<> ProfileScreen::_loadProfile()
{
    const auto user = supabase().auth().currentUser();
    if (!user) co_return;
    QPointer<ProfileScreen> self(this);
    // The select also embeds the related profile_privileges record under the alias badge_info, so
    // the badge's name and description arrive as a nested row in the same request.
    const supabase::Row row =
        co_await supabase()
            .from(QString("profiles"))
            .select(QString("username, full_name, badge, badge_info:profile_privileges(name, description)"))
            .eq(QString("id"), user->id)
            .single();
    if (!self) co_return;
    _username = textOrEmpty(row, "username");
    _email = user->email;
    _fullName = textOrEmpty(row, "full_name");
    // The hidden field is filled here because _startEditing does not set its text; editing thus
    // begins with the stored name.
    _fullNameField->setText(_fullName);
    // Without a nested badge row both optionals stay empty, and _redraw then hides the badge.
    const Row* badgeInfo = findField(row, "badge_info");
    _badgeName = badgeInfo ? optionalText(*badgeInfo, "name") : std::nullopt;
    _badgeDescription = badgeInfo ? optionalText(*badgeInfo, "description") : std::nullopt;
    _loading = false;
    _redraw();
}

// Stores the typed name and reports the outcome in a notice. _fullName changes only after the
// update has gone through, so after a failure the label still shows the last stored name.
QCoro::Task<> ProfileScreen::_updateProfile()
{
    QPointer<ProfileScreen> self(this);
    // Read once, before the first await, so that the text sent and the text later kept in
    // _fullName are the same even if the field changes meanwhile. Outer spaces are dropped: "  Ann
    // Lee " is stored as "Ann Lee".
    const QString fullName = _fullNameField->text().trimmed();
    const auto user = supabase().auth().currentUser();

    // Without an account nothing can be stored, so that is reported, never shown as saved.
    std::optional<QString> failure;
    if (!user) failure = QString("You are not signed in.");
    try {
        if (user)
            co_await supabase()
                .from(QString("profiles"))
                .update(fullNameRow(fullName))
                .eq(QString("id"), user->id)
                .execute();
    } catch (const supabase::Exception& error) {
        failure = error.message;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // Stands after the handlers so that it covers success and failure alike; the notices and
    // members below need a living screen.
    if (!self) co_return;
    if (failure) {
        showNotice(this, QString("Error updating profile: ") + *failure);
        co_return;
    }
    _fullName = fullName;
    keepInputAsSaved();
    _redraw();
    showNotice(this, QString("Profile updated successfully!"));
}

// Waits for the update before leaving edit mode, so the field and the Save button stay visible
// while the request runs.
QCoro::Task<> ProfileScreen::_updateProfileAndCloseEditing()
{
    QPointer<ProfileScreen> self(this);
    co_await _updateProfile();
    if (!self) co_return;
    _editing = false;
    _redraw();
}

QCoro::Task<> ProfileScreen::_openAccountManagement()
{
    QPointer<ProfileScreen> self(this);
    // The popup is a child of the screen and is destroyed with it if the screen goes first, hence
    // a guarded pointer here too.
    QPointer<AccountManagementPopup> popup = new AccountManagementPopup(this);
    const int result = co_await openDialog(popup);
    if (!self) co_return;
    // As a child the popup would otherwise live as long as the screen, and each opening would add
    // another.
    if (popup) popup->deleteLater();
    // The sign-in screen becomes the whole history: a splash screen below it would offer a way back
    // to a spinner whose redirect never runs again.
    if (result == QDialog::Accepted) navigator().replaceAll(new LoginPage);
}

// The redraw comes before setFocus so that the field is already visible when it takes the keyboard
// focus.
void ProfileScreen::_startEditing()
{
    _editing = true;
    _redraw();
    _fullNameField->setFocus();
}

// Puts back the last loaded or saved name, so discarded typing does not reappear at the next edit.
void ProfileScreen::_cancelEditing()
{
    _fullNameField->setText(_fullName);
    _editing = false;
    _redraw();
}

// Derives everything that varies on the page from the members, so it can be called after any
// change and repeated without harm. While _editing is true the field and Save are visible and the
// label is hidden; otherwise it is the reverse.
void ProfileScreen::_redraw()
{
    _pages->setCurrentIndex(_loading ? LoadingPage : ProfilePage);
    _usernameText->setText(QStringLiteral("Username: ") + _username);
    _emailText->setText(QStringLiteral("Email: ") + _email);
    _fullNameText->setText(QStringLiteral("Full Name: ") + _fullName);
    _fullNameText->setVisible(!_editing);
    _fullNameField->setVisible(_editing);
    _editButton->setIcon(teqIcon(_editing ? IconName::Close : IconName::Edit, kIconColor));
    _editButton->setToolTip(_editing ? QStringLiteral("Cancel") : QStringLiteral("Edit"));
    _editButton->setAccessibleName(_editing ? QStringLiteral("Cancel editing the full name")
                                            : QStringLiteral("Edit the full name"));
    // Both parts are required: a badge with a name but no description keeps the whole row hidden.
    _badgeRow->setVisible(_badgeName && _badgeDescription);
    _badgeText->setText(QStringLiteral("Badge: ") + _badgeName.value_or(QString()));
    // The text is set before the height is asked for, since heightForWidth measures the label's
    // current text.
    _descriptionText->setText(QStringLiteral("Description: ") + _badgeDescription.value_or(QString()));
    // The nested rows do not pass the wrapped height up to the card: ask for it outright.
    _descriptionText->setMinimumHeight(_descriptionText->heightForWidth(kRowTextWidth));
    _saveButton->setVisible(_editing);
}

}  // namespace teq
