#include "pages/dashboard_page.h"

namespace teq {

DashboardPage::DashboardPage(QWidget* parent) : QWidget(parent) {}

}  // namespace teq
