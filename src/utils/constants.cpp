/*
 * Keeps the process-wide pointer to the backend client and turns the colours of AppTheme into a
 * style sheet and a palette. The client is borrowed: setSupabase() has to run before the first
 * supabase() call, and the object must outlive its users. Theme and palette are built on first use
 * and then shared.
 */
#include "utils/constants.h"

#include <QStyle>
#include <QStyleFactory>
#include <QtGlobal>
#include <memory>

namespace teq {

namespace {
supabase::SupabaseClient* g_client = nullptr;
}

supabase::SupabaseClient& supabase()
{
    // The check is compiled out of release builds, so code that may run before start-up has to ask
    // hasSupabase() first.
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
    // With the default primary this gives rgba(158, 21, 170, 30), the hover background of flat
    // buttons.
    const QString pressedTint =
        QStringLiteral("rgba(%1, %2, %3, 30)").arg(primary.red()).arg(primary.green()).arg(primary.blue());
    // Each arg() call fills the lowest markers left: the first %1 to %5, the second %6, the third
    // %7 and %8, so their order matters. Flat buttons give up 2px of padding on focus to make room
    // for the 2px border, which keeps their size.
    return QStringLiteral(R"(
QPushButton {
    background: %1; color: %2; border: none; border-radius: 18px;
    padding: 8px 20px; min-height: 20px;
}
QPushButton:hover { background: %3; }
QPushButton:focus { border: 2px solid %8; }
QPushButton:disabled { background: #E0E0E0; color: #9E9E9E; }
QPushButton[flat="true"] { background: transparent; color: %4; border-radius: 4px; padding: 8px 12px; }
QPushButton[flat="true"]:hover { background: %5; }
QPushButton[flat="true"]:focus { border: 2px solid %8; padding: 6px 10px; }
QToolButton:focus { border: 2px solid %8; border-radius: 4px; }
QLineEdit, QPlainTextEdit, QDateEdit, QTimeEdit, QComboBox, QSpinBox, QDoubleSpinBox {
    border: %6px solid %7; border-radius: 4px; padding: 6px; background: white; color: black;
    selection-background-color: %8; selection-color: white;
}
QComboBox QAbstractItemView { background: white; color: black; selection-background-color: %8;
    selection-color: white; }
QToolTip { color: white; background: #616161; border: none; padding: 4px; }
)")
        .arg(raisedButtonBackground.name(), raisedButtonText.name(), primary.darker(115).name(), textButton.name(),
             pressedTint)
        .arg(fieldBorderWidth)
        .arg(fieldBorder.name(), focus.name());
}

// The light palette of Qt's own style, the look the app was drawn for, with every role of every
// group set explicitly: a role left unset would be taken from the system's (maybe dark) theme.
QPalette AppTheme::palette() const
{
    static const QPalette light = [] {
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const QPalette standard = fusion ? fusion->standardPalette() : QPalette(Qt::white);
        QPalette complete;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto colorRole = QPalette::ColorRole(role);
                // NoRole has a number inside the loop's range but stands for no colour to set.
                if (colorRole == QPalette::NoRole) continue;
                complete.setBrush(group, colorRole, standard.brush(group, colorRole));
            }
        return complete;
    }();
    return light;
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

QString errorText(const std::exception& error)
{
    // Read as UTF-8, which matches CsvError, whose message is stored with toStdString().
    return QString::fromUtf8(error.what());
}

}  // namespace teq
