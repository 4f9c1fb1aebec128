#include "Runtime/BaseClasses/NotificationManager.h"

#include <string>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(NotificationManager)

NotificationManager::NotificationManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
    MessageIdentifier::SortedMessages sorted = MessageIdentifier::GetSortedMessages(true);
    m_ReceiverMaps.resize(sorted.size());

    std::map<std::string, int> ids;
    int counter = 0;
    for (const MessageIdentifier& message : sorted)
        ids[message.messageName] = counter++;
    for (MessageIdentifier* message : MessageIdentifier::GetRegisteredMessageIdentifiers())
    {
        auto found = ids.find(message->messageName);
        if (found != ids.end())
            message->messageID = found->second;
    }
}

NotificationManager::ReceiverMap* NotificationManager::GetReceiverMap(const MessageIdentifier& message)
{
    // A message of the other group may carry a valid-looking ID of its own numbering, so the
    // group bit is checked as well as the range.
    if ((message.options & MessageIdentifier::kUseNotificationManager) == 0 || message.messageID < 0 ||
        size_t(message.messageID) >= m_ReceiverMaps.size())
    {
        ErrorStringMsg("The message %s is not a notification known to the NotificationManager", message.messageName);
        return nullptr;
    }
    return &m_ReceiverMaps[size_t(message.messageID)];
}

void NotificationManager::AddNotification(const MessageIdentifier& message, Callback callback, Object* receiver,
                                          Object* sender)
{
    ReceiverMap* map = GetReceiverMap(message);
    if (map == nullptr)
        return;
    // A multimap inserts after the entries of an equal key, so they keep the order of addition.
    map->insert({sender != nullptr ? sender->GetInstanceID() : 0, Receiver{receiver, callback}});
}

bool NotificationManager::RemoveNotification(const MessageIdentifier& message, Object* receiver)
{
    ReceiverMap* map = GetReceiverMap(message);
    if (map == nullptr)
        return false;
    bool removed = false;
    for (auto it = map->begin(); it != map->end();)
    {
        if (it->second.receiver == receiver)
        {
            it = map->erase(it);
            removed = true;
        }
        else
            ++it;
    }
    return removed;
}

void NotificationManager::PostNotification(const MessageIdentifier& message, Object* sender)
{
    ReceiverMap* map = GetReceiverMap(message);
    if (map == nullptr)
        return;
    // lower_bound, not find: find may give any of the entries with an equal key.
    InstanceID key = sender != nullptr ? sender->GetInstanceID() : 0;
    auto found = map->lower_bound(key);
    if (found == map->end() || found->first != key)
        return;
    // Copied first: the callback may add or remove entries.
    Receiver entry = found->second;
    if (entry.callback != nullptr)
        entry.callback(sender, entry.receiver);
}

NotificationManager* GetNotificationManager()
{
    return static_cast<NotificationManager*>(GetManagerBySlot(kNotificationManagerSlot));
}
