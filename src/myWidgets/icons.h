#pragma once
// The icons of the screens, drawn in code so that they take any colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QLabel;
class QWidget;

namespace teq {

enum class IconName {
    ArrowBack,
    Menu,
    Search,
    Cancel,
    Close,
    FilterList,
    DateRange,
    Person,
    PersonSearch,
    Group,
    Clear,
    Add,
    Delete,
    Edit,
    Check,
    CheckCircle,
    TableChart,
    MiscServices,
    Logout,
    AccessTime,
    Work,
    DirectionsCar,
    AdminPanelSettings,
    Settings,
    Warning,
    Send,
    Upload,
    Refresh,
    Info,
    Receipt,
    ArrowForward,
    Flag,
    Input,
    Signpost,
    MoreVert,
};

QIcon teqIcon(IconName name, const QColor& color = Qt::black);
QPixmap teqIconPixmap(IconName name, int size, const QColor& color = Qt::black);

// The green check that marks a chosen line, on a label named `objectName`.
QLabel* greenCheckLabel(const QString& objectName, QWidget* parent = nullptr);

}  // namespace teq
