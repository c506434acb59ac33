#pragma once
// The stores every screen shares, one instance of each, kept by the application root for as long
// as the application runs.

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace teq {

class AppStores {
public:
    AppStores(const AppStores&) = delete;
    AppStores& operator=(const AppStores&) = delete;

    // The one instance of a store: made on the first request, the same one afterwards,
    // released (newest first) when the application ends.
    template <class Store> Store& store()
    {
        const std::type_index key(typeid(Store));
        for (auto& [type, instance] : m_stores)
            if (type == key) return *static_cast<Store*>(instance.get());
        auto instance = std::make_shared<Store>();
        Store& result = *instance;
        m_stores.emplace_back(key, std::move(instance));
        return result;
    }

protected:
    // The newest becomes appStores().
    AppStores();
    ~AppStores();

    void releaseStores();

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_stores;
};

// The stores of the running application (made at start-up).
AppStores& appStores();

}  // namespace teq
