#pragma once
// What every screen shares: the backend client and the theme.

#include <QColor>
#include <QPalette>
#include <QString>
#include <exception>

namespace supabase {
class SupabaseClient;
}

namespace teq {

// The one backend connection; valid once start-up has made it (tests set their own).
supabase::SupabaseClient& supabase();
void setSupabase(supabase::SupabaseClient* client);
bool hasSupabase();

struct AppTheme {
    QColor primary{0x9E, 0x15, 0xAA};  // 0xFF9E15AA, also the dark primary
    QColor titleBarBackground{Qt::white};
    QColor titleBarForeground{Qt::black};
    int titleFontPixelSize = 18;
    QColor textButton{0x9E, 0x15, 0xAA};
    QColor raisedButtonBackground{0x9E, 0x15, 0xAA};
    QColor raisedButtonText{Qt::white};
    QColor fieldBorder{0x6D, 0x6A, 0xF3};  // 0xFF6D6AF3, idle and focused
    int fieldBorderWidth = 2;
    QColor fieldLabel{0x9E, 0x15, 0xAA};
    QColor focus{0xFF, 0x3F, 0xC5};  // 0xFFFF3FC5
    QColor error{0xD3, 0x2F, 0x2F};

    // The application-wide style sheet that gives widgets this look.
    QString styleSheet() const;
    // Every colour role of every group, so that no text takes its colour from a dark system theme.
    QPalette palette() const;
};

const AppTheme& appTheme();

// Background of the header rows of the data tables: grey 300.
QColor teqTableHeaderColor();

// The text of a raised error, for a notice.
QString errorText(const std::exception& error);

}  // namespace teq
