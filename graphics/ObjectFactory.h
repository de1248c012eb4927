#pragma once

#include <map>
#include <memory>
#include <vector>

/// A registry from a key (a class name) to a function that makes a new object of that class.
/// The first registration of a key wins. Not thread-safe: filled at start-up, read on the UI
/// thread.
template <class Base, class Key>
class ObjectFactory
{
public:
    using Creator = std::shared_ptr<Base> (*)();

    virtual ~ObjectFactory() = default;

    /// False, keeping the creator there, when the key is already registered; false for no creator.
    virtual bool Register(const Key& key, Creator creator)
    {
        if (!creator)
            return false;
        return m_registry.emplace(key, creator).second;
    }
    /// True when an entry was removed.
    virtual bool Unregister(const Key& key) { return m_registry.erase(key) == 1; }
    /// A new object; empty for a key that is not registered.
    virtual std::shared_ptr<Base> Create(const Key& key) const
    {
        const auto found = m_registry.find(key);
        return found != m_registry.end() ? found->second() : nullptr;
    }
    /// The registered keys in their order.
    std::vector<Key> GetKeys() const
    {
        std::vector<Key> keys;
        keys.reserve(m_registry.size());
        for (const auto& entry : m_registry)
            keys.push_back(entry.first);
        return keys;
    }

private:
    std::map<Key, Creator> m_registry;
};
