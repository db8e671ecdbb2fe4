#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class ProviderContainer;

// A process-wide value made on first read. Declared as a global constant next to the
// type it gives (`extern const Provider<ApiService> apiServiceProvider;`).
template <typename T> struct Provider {
    const char* name;
    std::shared_ptr<T> (*build)(ProviderContainer& container);
};

// Dependency container: `read` creates a provider's value on first use and keeps it for
// the container's life. Tests override a provider before its first read.
class ProviderContainer {
public:
    ProviderContainer() = default;
    ~ProviderContainer();
    Q_DISABLE_COPY(ProviderContainer)

    template <typename T> T& read(const Provider<T>& provider) { return *readShared(provider); }

    template <typename T> std::shared_ptr<T> readShared(const Provider<T>& provider)
    {
        const void* key = &provider;
        if (auto it = m_values.find(key); it != m_values.end()) {
            return std::static_pointer_cast<T>(it->second);
        }
        std::shared_ptr<T> value;
        if (auto it = m_overrides.find(key); it != m_overrides.end()) {
            value = std::static_pointer_cast<T>(it->second(*this));
        } else {
            value = provider.build(*this);
        }
        m_values.emplace(key, value);
        m_order.push_back(key);
        return value;
    }

    // Replaces how a provider is built; only before its first read.
    template <typename T>
    void overrideWith(const Provider<T>& provider, std::function<std::shared_ptr<T>(ProviderContainer&)> build)
    {
        m_overrides[&provider] = [build = std::move(build)](ProviderContainer& c) -> std::shared_ptr<void> {
            return build(c);
        };
    }

    template <typename T> void overrideWithValue(const Provider<T>& provider, std::shared_ptr<T> value)
    {
        overrideWith<T>(provider, [value](ProviderContainer&) { return value; });
    }

    template <typename T> bool hasValue(const Provider<T>& provider) const { return m_values.count(&provider) != 0; }

    // Lets widgets find the container of the view they are part of.
    void attachTo(QObject* root);
    static ProviderContainer* of(const QObject* object);

private:
    std::map<const void*, std::shared_ptr<void>> m_values;
    std::vector<const void*> m_order;
    std::map<const void*, std::function<std::shared_ptr<void>(ProviderContainer&)>> m_overrides;
};
