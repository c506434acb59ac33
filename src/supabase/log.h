#pragma once
// The library's debug log category. Lines never carry tokens or keys.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSupabase)
