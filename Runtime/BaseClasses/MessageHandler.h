#pragma once
// Message dispatch: every component class registers plain functions for the messages it handles;
// BuildTables resolves inheritance and builds a class-by-message bit matrix, so that asking
// whether a component cares about a message is one bit test on its class ID.

#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageIdentifier.h"

typedef void (*MessageHandlerFunction)(Object* receiver, int messageID, const MessagePayload& payload);
typedef bool (*ScriptTestFunction)(Object* receiver, int messageID, const MessagePayload& payload);

struct ClassMessageTable
{
    std::vector<MessageHandlerFunction> handlers; // by message ID
    std::vector<int> parameterClasses;            // declared parameter class by message ID, 0 accepts any
    MessageHandlerFunction generalHandler = nullptr;
    ScriptTestFunction scriptTest = nullptr;

    // The class's handler for the ID, else the general handler.
    void Dispatch(Object* receiver, int messageID, const MessagePayload& payload) const;
    bool HasHandler(Object* receiver, int messageID, const MessageIdentifier& message) const;
    // Takes the base's handlers for the messages it has none for, and its general handler.
    void InheritFrom(const ClassMessageTable& base);
};

class MessageHandler
{
public:
    // Numbers the non-notification messages in sorted-name order.
    void InitializeMessageIDs();

    void RegisterMessageCallback(int classID, const MessageIdentifier& message, MessageHandlerFunction handler,
                                 int declaredParameterClass);
    // The general handler receives every script message the class has no handler for.
    void RegisterAllMessagesHandler(int classID, MessageHandlerFunction handler, ScriptTestFunction scriptTest);

    // ResolveInheritance, then Initialize. The registration tables are kept, so it may run again
    // after further registrations.
    void BuildTables();

    // One bit test: objects of the class handle the message.
    bool HasMessageCallback(int classID, int messageID) const
    {
        if (uint32_t(classID) >= uint32_t(m_ClassCount) || uint32_t(messageID) >= uint32_t(m_MessageCount))
            return false;
        uint32_t bit = uint32_t(messageID) * uint32_t(m_ClassCount) + uint32_t(classID);
        return (m_SupportMatrix[bit >> 5] >> (bit & 31)) & 1;
    }
    void HandleMessage(Object* receiver, int classID, int messageID, const MessagePayload& payload) const
    {
        m_ClassTables[classID].Dispatch(receiver, messageID, payload);
    }
    // The class's own handler, or a script message its script test accepts for this receiver.
    bool HasHandler(Object* receiver, int classID, int messageID) const;

    int GetMessageCount() const { return m_MessageCount; }
    const char* GetMessageName(int messageID) const;
    int GetMessageParameterClass(int messageID) const;
    MessageIdentifier GetMessageIdentifier(int messageID) const;
    // -1 for an unknown name or a notification.
    int MessageNameToID(const std::string& name) const;

private:
    void SizeRegistrationTables(size_t count);
    void ResolveInheritance();
    void Initialize();

    std::vector<uint32_t> m_SupportMatrix;
    std::vector<ClassMessageTable> m_ClassTables;
    int m_ClassCount = 0;
    int m_MessageCount = 0;
    std::vector<MessageIdentifier> m_Messages;
    std::map<std::string, int> m_NameToID;
    std::vector<ClassMessageTable> m_RegistrationTables;
};

MessageHandler& GetMessageHandler();

// Dispatches to the object when its class handles the message.
void SendMessageToObject(Object& object, const MessageIdentifier& message, const MessagePayload& payload);
