/*
 * Holds the pointer behind appStores(): the constructor sets it, and the destructor releases the
 * stores before clearing it, so a store being destroyed can still reach the others.
 */
#include "utils/app_stores.h"

#include <QtGlobal>

namespace teq {

namespace {

AppStores* g_stores = nullptr;

}  // namespace

AppStores::AppStores()
{
    g_stores = this;
}

AppStores::~AppStores()
{
    releaseStores();
    if (g_stores == this) g_stores = nullptr;
}

void AppStores::releaseStores()
{
    while (!m_stores.empty()) m_stores.pop_back();
}

AppStores& appStores()
{
    Q_ASSERT_X(g_stores, "teq::appStores", "the application root is made at start-up");
    return *g_stores;
}

}  // namespace teq
