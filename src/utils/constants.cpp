/*
 * Holds the pointer to the backend client that the screens share, builds the style sheet from the
 * theme's colours, and passes notices on to showBottomNotice with their kind. setSupabase has to
 * run before supabase() is first called.
 */
#include "utils/constants.h"

#include "myWidgets/notices.h"

#include <QtGlobal>

namespace teq {

namespace {
supabase::SupabaseClient* g_client = nullptr;
}

supabase::SupabaseClient& supabase()
{
    // Q_ASSERT_X checks nothing in a build with QT_NO_DEBUG; code that may run before start-up is
    // done can ask hasSupabase() first.
    Q_ASSERT_X(g_client, "teq::supabase", "the backend client is made at start-up");
    return *g_client;
}

void setSupabase(supabase::SupabaseClient* client)
{
    g_client = client;
}

bool hasSupabase()
{
    return g_client != nullptr;
}

QString AppTheme::styleSheet() const
{
    // The primary colour at an alpha of 30 out of 255; the default theme gives rgba(158, 21, 170,
    // 30).
    const QString pressedTint = QStringLiteral("rgba(%1, %2, %3, 30)")
                                    .arg(primary.red())
                                    .arg(primary.green())
                                    .arg(primary.blue());
    // Each arg() call fills the lowest markers still left: the first takes %1 to %5, the width %6,
    // the last %7 and %8. The calls must therefore stay in the order of the numbers.
    return QStringLiteral(R"(
QPushButton {
    background: %1; color: %2; border: none; border-radius: 18px;
    padding: 8px 20px; min-height: 20px;
}
QPushButton:hover { background: %3; }
QPushButton:disabled { background: #E0E0E0; color: #9E9E9E; }
QPushButton[flat="true"] { background: transparent; color: %4; border-radius: 4px; padding: 8px 12px; }
QPushButton[flat="true"]:hover { background: %5; }
QLineEdit, QPlainTextEdit, QDateEdit, QTimeEdit, QComboBox, QSpinBox, QDoubleSpinBox {
    border: %6px solid %7; border-radius: 4px; padding: 6px; background: white;
    selection-background-color: %8;
}
QToolTip { color: white; background: #616161; border: none; padding: 4px; }
)")
        .arg(raisedButtonBackground.name(), raisedButtonText.name(), primary.darker(115).name(),
             textButton.name(), pressedTint)
        .arg(fieldBorderWidth)
        .arg(fieldBorder.name(), focus.name());
}

const AppTheme& appTheme()
{
    static const AppTheme theme;
    return theme;
}

QColor teqTableHeaderColor()
{
    return QColor(0xE0, 0xE0, 0xE0);
}

void showErrorNotice(QWidget* screen, const QString& message)
{
    showBottomNotice(screen, message, NoticeKind::Error);
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

void showNotice(QWidget* screen, const QString& message)
{
    showBottomNotice(screen, message, NoticeKind::Plain);
}

}  // namespace teq
