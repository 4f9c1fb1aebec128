#include "Runtime/BaseClasses/MessageHandler.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// --- ClassMessageTable ---------------------------------------------------------------------------

void ClassMessageTable::Dispatch(Object* receiver, int messageID, const MessagePayload& payload) const
{
    if (messageID >= 0 && size_t(messageID) < handlers.size() && handlers[size_t(messageID)] != nullptr)
        handlers[size_t(messageID)](receiver, messageID, payload);
    else if (generalHandler != nullptr)
        generalHandler(receiver, messageID, payload);
}

bool ClassMessageTable::HasHandler(Object* receiver, int messageID, const MessageIdentifier& message) const
{
    if (messageID >= 0 && size_t(messageID) < handlers.size() && handlers[size_t(messageID)] != nullptr)
        return true;
    // Script messages reach the general handler; whether this receiver's script has a method for
    // it is the script test's answer.
    if (generalHandler != nullptr && (message.options & MessageIdentifier::kSendToScripts) != 0)
        return scriptTest != nullptr && scriptTest(receiver, messageID, MessagePayload());
    return false;
}

void ClassMessageTable::InheritFrom(const ClassMessageTable& base)
{
    if (handlers.size() < base.handlers.size())
    {
        handlers.resize(base.handlers.size(), nullptr);
        parameterClasses.resize(base.handlers.size(), 0);
    }
    for (size_t m = 0; m < base.handlers.size(); m++)
    {
        if (handlers[m] == nullptr)
        {
            handlers[m] = base.handlers[m];
            parameterClasses[m] = base.parameterClasses[m];
        }
    }
    // The script test stays with the class that registered it.
    if (generalHandler == nullptr)
        generalHandler = base.generalHandler;
}

// --- MessageHandler ------------------------------------------------------------------------------

namespace
{
// The largest class ID derived from Component: only components register handlers, so the
// registration tables never need to be longer. Computed once the class registry answers.
int GetLargestComponentClassID()
{
    static int largest = -1;
    if (largest < 0)
    {
        std::vector<int> classes;
        Object::FindAllDerivedClasses(ClassID::Component, classes, false);
        for (int classID : classes)
            largest = std::max(largest, classID);
    }
    return largest;
}

// The record handed out for an ID outside the table. Constructing a MessageIdentifier enrols it in
// the global list, which would make it a message of the next numbering, so it is taken out again.
MessageIdentifier MakeUnknownMessage()
{
    MessageIdentifier unknown("", MessageIdentifier::kDontSendToScripts, MessageIdentifier::kNoParameter, nullptr);
    std::vector<MessageIdentifier*>& registered = MessageIdentifier::GetRegisteredMessageIdentifiers();
    registered.erase(std::remove(registered.begin(), registered.end(), &unknown), registered.end());
    return unknown;
}
}

void MessageHandler::InitializeMessageIDs()
{
    MessageIdentifier::SortedMessages sorted = MessageIdentifier::GetSortedMessages(false);
    m_Messages.clear();
    m_NameToID.clear();
    m_Messages.reserve(sorted.size());

    int counter = 0;
    for (const MessageIdentifier& message : sorted)
    {
        m_NameToID[message.messageName] = counter;
        m_Messages.push_back(message);
        m_Messages.back().messageID = counter;
        counter++;
    }

    for (MessageIdentifier* message : MessageIdentifier::GetRegisteredMessageIdentifiers())
    {
        auto found = m_NameToID.find(message->messageName);
        if (found != m_NameToID.end())
            message->messageID = found->second;
    }
}

void MessageHandler::SizeRegistrationTables(size_t count)
{
    if (m_RegistrationTables.size() < count)
        m_RegistrationTables.resize(count);
}

void MessageHandler::RegisterMessageCallback(int classID, const MessageIdentifier& message,
                                             MessageHandlerFunction handler, int declaredParameterClass)
{
    SizeRegistrationTables(size_t(GetLargestComponentClassID() + 1));
    // A notification's ID is of the NotificationManager's numbering and names another message here.
    if (message.messageID < 0 || (message.options & MessageIdentifier::kUseNotificationManager) != 0)
    {
        ErrorStringMsg("The message %s has no message ID: handlers are registered after the message IDs are "
                       "initialized, and notifications are not dispatched here",
                       message.messageName);
        return;
    }
    if (classID < 0 || size_t(classID) >= m_RegistrationTables.size())
    {
        ErrorStringMsg("The class with classID: %d can't register a handler for the message %s: only classes "
                       "derived from Component handle messages",
                       classID, message.messageName);
        return;
    }

    ClassMessageTable& table = m_RegistrationTables[size_t(classID)];
    const size_t id = size_t(message.messageID);
    if (table.handlers.size() <= id)
    {
        table.handlers.resize(id + 1, nullptr);
        table.parameterClasses.resize(id + 1, 0);
    }
    table.handlers[id] = handler;
    table.parameterClasses[id] = declaredParameterClass;
}

void MessageHandler::RegisterAllMessagesHandler(int classID, MessageHandlerFunction handler,
                                                ScriptTestFunction scriptTest)
{
    SizeRegistrationTables(size_t(GetLargestComponentClassID() + 1));
    if (classID < 0 || size_t(classID) >= m_RegistrationTables.size())
    {
        ErrorStringMsg("The class with classID: %d can't register a general message handler: only classes "
                       "derived from Component handle messages",
                       classID);
        return;
    }
    ClassMessageTable& table = m_RegistrationTables[size_t(classID)];
    table.generalHandler = handler;
    table.scriptTest = scriptTest;
}

void MessageHandler::BuildTables()
{
    // The registration tables are kept rather than freed: BuildTables may run again after further
    // registrations (tests register their own classes' handlers at different times) and the result
    // then holds all of them. Inheritance is resolved on the copy, so a handler registered later
    // for a base class still reaches derived classes that have none of their own.
    m_ClassTables = m_RegistrationTables;
    ResolveInheritance();
    Initialize();
}

void MessageHandler::ResolveInheritance()
{
    // Every concrete class gets a table, so any object's class ID indexes one.
    std::vector<int> concrete;
    Object::FindAllDerivedClasses(ClassID::Object, concrete, true);
    int largest = -1;
    for (int classID : concrete)
        largest = std::max(largest, classID);
    if (m_ClassTables.size() < size_t(largest + 1))
        m_ClassTables.resize(size_t(largest + 1));

    // Ancestors from the nearest upwards, stopping before Object: a nearer ancestor's handler
    // fills an entry first and so wins over a farther one.
    for (size_t i = 0; i < m_ClassTables.size(); i++)
    {
        if (!Object::IsClassRegistered(int(i)))
            continue;
        for (int base = Object::GetBaseClassID(int(i)); base > ClassID::Object; base = Object::GetBaseClassID(base))
        {
            if (size_t(base) < m_ClassTables.size())
                m_ClassTables[i].InheritFrom(m_ClassTables[size_t(base)]);
        }
    }
}

void MessageHandler::Initialize()
{
    m_ClassCount = int(m_ClassTables.size());
    m_MessageCount = int(m_NameToID.size());
    const size_t bits = size_t(m_ClassCount) * size_t(m_MessageCount);
    m_SupportMatrix.assign((bits + 31) / 32, 0);

    for (int c = 0; c < m_ClassCount; c++)
    {
        ClassMessageTable& table = m_ClassTables[size_t(c)];
        for (int m = 0; m < m_MessageCount; m++)
        {
            const MessageIdentifier& message = m_Messages[size_t(m)];
            bool handled;
            if (size_t(m) < table.handlers.size() && table.handlers[size_t(m)] != nullptr)
            {
                const int declared = table.parameterClasses[size_t(m)];
                handled = declared == 0 || declared == message.parameterClassID;
                if (!handled)
                {
                    ErrorStringMsg("The message: %s in the class with classID: %d uses a parameter type that is "
                                   "different from the message's parameter type: %d != %d.",
                                   message.messageName, c, declared, message.parameterClassID);
                    // Dropped from the built table too, so that no path can call it with a payload
                    // of the wrong kind.
                    table.handlers[size_t(m)] = nullptr;
                    table.parameterClasses[size_t(m)] = 0;
                }
            }
            else
                handled = table.generalHandler != nullptr && (message.options & MessageIdentifier::kSendToScripts) != 0;

            const uint32_t bit = uint32_t(m) * uint32_t(m_ClassCount) + uint32_t(c);
            if (handled)
                m_SupportMatrix[bit >> 5] |= 1u << (bit & 31);
        }
    }
}

bool MessageHandler::HasHandler(Object* receiver, int classID, int messageID) const
{
    if (classID < 0 || classID >= m_ClassCount || messageID < 0 || messageID >= m_MessageCount)
        return false;
    return m_ClassTables[size_t(classID)].HasHandler(receiver, messageID, m_Messages[size_t(messageID)]);
}

const char* MessageHandler::GetMessageName(int messageID) const
{
    if (messageID < 0 || size_t(messageID) >= m_Messages.size())
        return "";
    return m_Messages[size_t(messageID)].messageName;
}

int MessageHandler::GetMessageParameterClass(int messageID) const
{
    if (messageID < 0 || size_t(messageID) >= m_Messages.size())
        return MessageIdentifier::kNoParameter;
    return m_Messages[size_t(messageID)].parameterClassID;
}

MessageIdentifier MessageHandler::GetMessageIdentifier(int messageID) const
{
    if (messageID < 0 || size_t(messageID) >= m_Messages.size())
        return MakeUnknownMessage();
    return m_Messages[size_t(messageID)];
}

int MessageHandler::MessageNameToID(const std::string& name) const
{
    auto found = m_NameToID.find(name);
    return found != m_NameToID.end() ? found->second : -1;
}

MessageHandler& GetMessageHandler()
{
    static MessageHandler handler;
    return handler;
}

void SendMessageToObject(Object& object, const MessageIdentifier& message, const MessagePayload& payload)
{
    // Notifications are delivered by the NotificationManager; their IDs would name other messages.
    if ((message.options & MessageIdentifier::kUseNotificationManager) != 0)
        return;
    MessageHandler& handler = GetMessageHandler();
    const int classID = object.GetClassID();
    if (handler.HasMessageCallback(classID, message.messageID))
        handler.HandleMessage(&object, classID, message.messageID, payload);
}
