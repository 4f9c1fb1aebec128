#pragma once
// The NotificationManager lets an object ask to be called back when a notification message
// (a MessageIdentifier of the notification group) is posted about another object. Components post
// "OnDestroyedComponent" from their destructor; whoever keeps references to components registers
// for it and drops them.

#include <map>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

class NotificationManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(NotificationManager, GlobalGameManager)
    // No fields of its own: it keeps GlobalGameManager's (empty) transfer.
public:
    typedef void (*Callback)(Object* sender, Object* receiver);
    struct Receiver
    {
        Object* receiver;
        Callback callback;
    };
    // Sender instance ID (0 without sender) to receivers; equal keys keep the order of addition.
    typedef std::multimap<InstanceID, Receiver> ReceiverMap;

    // Numbers the notification messages 0, 1, ... in sorted-name order (stored in each record's
    // message ID) and makes one empty receiver map per notification.
    NotificationManager(MemoryLabel& label, CreationMode mode);

    // Appends {receiver, callback} under the sender's instance ID. Duplicates are allowed.
    void AddNotification(const MessageIdentifier& message, Callback callback, Object* receiver,
                         Object* sender = nullptr);
    // Removes every entry of the message whose receiver is the given one; true when any was removed.
    bool RemoveNotification(const MessageIdentifier& message, Object* receiver);
    // Calls the first receiver registered under the sender's instance ID, if any; later entries
    // with the same key are not called.
    void PostNotification(const MessageIdentifier& message, Object* sender = nullptr);

    int GetNotificationCount() const { return int(m_ReceiverMaps.size()); }

private:
    // The message's map, or null (logged) when the message is not a numbered notification.
    ReceiverMap* GetReceiverMap(const MessageIdentifier& message);

    std::vector<ReceiverMap> m_ReceiverMaps; // by notification ID
};

// The manager in its slot; null before it is loaded.
NotificationManager* GetNotificationManager();
