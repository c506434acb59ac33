#pragma once

#include "myWidgets/screen_scaffold.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace teq {

class TextField;

// "Profile": the signed-in user's user name, e-mail, full name and badge; the full name can be
// changed, and "Manage Account" leads to log-out and account deletion.
class ProfileScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit ProfileScreen(QWidget* parent = nullptr);

private:
    QWidget* _buildCard();
    QCoro::Task<> _loadProfile();
    QCoro::Task<> _updateProfile();
    QCoro::Task<> _updateProfileAndCloseEditing();
    QCoro::Task<> _openAccountManagement();
    void _startEditing();
    void _cancelEditing();
    void _redraw();

    QString _username;
    QString _email;
    QString _fullName;
    std::optional<QString> _badgeName;
    std::optional<QString> _badgeDescription;
    bool _loading = true;
    bool _editing = false;

    QStackedWidget* _pages = nullptr;
    QLabel* _usernameText = nullptr;
    QLabel* _emailText = nullptr;
    QLabel* _fullNameText = nullptr;
    TextField* _fullNameField = nullptr;
    QToolButton* _editButton = nullptr;
    QWidget* _badgeRow = nullptr;
    QLabel* _badgeText = nullptr;
    QLabel* _descriptionText = nullptr;
    QPushButton* _saveButton = nullptr;
};

}  // namespace teq
