/*
 * Ties a container to an object tree: attachTo() stores its bare address as a property of the
 * root, and of() walks up the parents to it. The property owns nothing, so the container must
 * outlive such lookups.
 */
#include "core/provider_container.h"

#include <QVariant>

namespace {
constexpr const char* kContainerProperty = "corvantaProviderContainer";
}

ProviderContainer::~ProviderContainer()
{
    // Later values may hold earlier ones; drop them in reverse order of creation.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        m_values.erase(*it);
    }
}

void ProviderContainer::attachTo(QObject* root)
{
    root->setProperty(kContainerProperty, QVariant::fromValue(static_cast<void*>(this)));
}

ProviderContainer* ProviderContainer::of(const QObject* object)
{
    // Starts at the object itself; the nearest attached one wins, and null gives nullptr.
    for (const QObject* o = object; o; o = o->parent()) {
        const QVariant value = o->property(kContainerProperty);
        if (value.isValid()) {
            return static_cast<ProviderContainer*>(value.value<void*>());
        }
    }
    return nullptr;
}
