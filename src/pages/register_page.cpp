#include "pages/register_page.h"

namespace teq {

RegisterPage::RegisterPage(QWidget* parent) : QWidget(parent) {}

}  // namespace teq
