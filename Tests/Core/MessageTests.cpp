/*
 * Checks how message identifiers are numbered, how conflicting definitions are reported, and how
 * the handler tables choose a callback for an object's class. Small component classes in an
 * inheritance chain register recording callbacks once per process, and the fixture rebuilds the
 * tables before each of its tests. A send that reaches a callback appends to one shared list,
 * which the test then compares with a table of expectations. The order matters: classes are
 * registered, messages are numbered, handlers are registered, and only then are the tables built.
 * The identifier list and the handler registrations are global, so what one test leaves there is
 * seen by later ones.
 */
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// Test component classes: MessageTestBase (171) <- MessageTestMiddle (172) <- MessageTestLeaf (173),
// and MessageTestPlain (174) beside them.
#define MESSAGE_TEST_CLASS(Name, ID, BaseClass)                                                          \
    class Name : public BaseClass                                                                         \
    {                                                                                                     \
    public:                                                                                               \
        typedef BaseClass Super;                                                                          \
        static constexpr int kClassID = ID;                                                               \
        static constexpr bool kIsAbstract = false;                                                        \
        static const char* GetClassStringStatic() { return #Name; }                                       \
        int GetClassID() const override { return kClassID; }                                              \
        static void RegisterClass() { RegisterClassOfType<Name>(); }                                      \
        static Object* Produce(MemoryLabel& label, CreationMode mode)                                     \
        {                                                                                                 \
            return ProduceObjectOfClass<Name>(label, mode);                                               \
        }                                                                                                 \
        Name(MemoryLabel& label = DefaultMemoryLabel(), CreationMode mode = kCreateObjectDefault)         \
            : BaseClass(label, mode)                                                                      \
        {                                                                                                 \
        }                                                                                                 \
    };

// A base must be defined before the class that names it, so the order of these lines matters. The
// IDs are repeated as plain numbers in the registrations, in Make and in the case tables, and must
// be changed together.
MESSAGE_TEST_CLASS(MessageTestBase, 171, Component)
MESSAGE_TEST_CLASS(MessageTestMiddle, 172, MessageTestBase)
MESSAGE_TEST_CLASS(MessageTestLeaf, 173, MessageTestMiddle)
MESSAGE_TEST_CLASS(MessageTestPlain, 174, Component)
#undef MESSAGE_TEST_CLASS

struct Call
{
    std::string handler;
    // Not owned. It is compared by address only, while the test still holds the receiver.
    Object* receiver;
    int messageID;
    // A copy, since the callback gets the payload by reference and the test reads it after the
    // send has returned.
    MessagePayload payload;
};
// Filled by Record and cleared in SetUp; tests that loop over cases also clear it before each
// case.
std::vector<Call> gCalls;

// A registered callback is a plain function with no room for state. Making the name a template
// argument gives each registration its own function, so a recorded call tells which registration
// was chosen.
template<const char* kName>
void Record(Object* receiver, int messageID, const MessagePayload& payload)
{
    gCalls.push_back({kName, receiver, messageID, payload});
}

// Named arrays with static storage are needed here because a string literal can't be a template
// argument.
constexpr char kBaseTransform[] = "BaseTransform";
constexpr char kBaseLayers[] = "BaseLayers";
constexpr char kBaseRecreate[] = "BaseRecreate";
constexpr char kMiddleLayers[] = "MiddleLayers";
// The general handler of class 172, called for script messages that have no specific handler.
constexpr char kMiddleGeneral[] = "MiddleGeneral";
constexpr char kLeafTransform[] = "LeafTransform";
constexpr char kPlainAdd[] = "PlainAdd";
// Given to registrations that must be dropped or refused, so this name must not turn up in gCalls.
constexpr char kPlainMismatch[] = "PlainMismatch";

// Stands in for a script that has a method for "OnApplicationQuit" only.
std::vector<MessagePayload> gScriptTestPayloads;
// Compares with the identifier's ID at the time of the call, since IDs are only assigned at run
// time. Recording the payload lets a test see both that it was asked and with what.
bool MiddleScriptTest(Object*, int messageID, const MessagePayload& payload)
{
    gScriptTestPayloads.push_back(payload);
    return messageID == kOnApplicationQuit.messageID;
}

// The test classes join the registry (rebuilt so the derivation matrix knows them), the messages are
// numbered, and the test classes' handlers are registered, once per process.
void EnsureMessageTestClasses()
{
    // The handler registrations are kept by a global object across tests, so this work must not be
    // repeated. The flag is set only after the last step.
    static bool done = false;
    if (done)
        return;
    EnsureClassRegistry();
    MessageTestBase::RegisterClass();
    MessageTestMiddle::RegisterClass();
    MessageTestLeaf::RegisterClass();
    MessageTestPlain::RegisterClass();
    Object::InitializeClassRegistry();
    // Must come before the registrations below: until then the identifiers hold -1, and a callback
    // for a message without an ID is refused.
    EnsureMessageTables();

    MessageHandler& handler = GetMessageHandler();
    // Declared 100000 for a message of 100000: accepted.
    handler.RegisterMessageCallback(171, kOnTransformChanged, &Record<kBaseTransform>,
                                    MessageIdentifier::kIntParameter);
    handler.RegisterMessageCallback(171, kOnLayersChanged, &Record<kBaseLayers>, 0);
    handler.RegisterMessageCallback(171, kForceRecreateCollider, &Record<kBaseRecreate>, 0);
    handler.RegisterMessageCallback(172, kOnLayersChanged, &Record<kMiddleLayers>, 0);
    // Registers the general handler together with its script test. Class 173 inherits the handler
    // but not the test, which is why sending and HasHandler give different answers for it.
    handler.RegisterAllMessagesHandler(172, &Record<kMiddleGeneral>, &MiddleScriptTest);
    // Declared 0 (any payload) for a message of 100000: accepted.
    handler.RegisterMessageCallback(173, kOnTransformChanged, &Record<kLeafTransform>, 0);
    // The declared class equals the message's own parameter class, so this one is accepted.
    handler.RegisterMessageCallback(174, kOnDidAddComponent, &Record<kPlainAdd>, ClassID::Component);
    // Declared parameter classes that differ from the messages': reported, never called.
    handler.RegisterMessageCallback(174, kOnLevelWasLoaded, &Record<kPlainMismatch>, MessageIdentifier::kBoolParameter);
    handler.RegisterMessageCallback(174, kOnTriggerEnter, &Record<kPlainMismatch>, ClassID::GameObject);
    done = true;
}

// Gives each test freshly built tables and empty recordings. The handler registrations themselves
// are not reset, so a test that adds one changes the tables of the tests after it.
class MessageDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTestClasses();
        // The recorder is alive only around the build, so the log it collects holds this build's
        // reports and nothing from the test body. The entries are copied out before it goes away.
        LogRecorder log;
        GetMessageHandler().BuildTables();
        m_BuildLog = log.entries();
        gCalls.clear();
        gScriptTestPayloads.clear();
    }

    // An ID without a case of its own yields MessageTestPlain, so a new test class needs a case
    // here or its tests would silently run on the wrong type.
    std::unique_ptr<Object> Make(int classID)
    {
        switch (classID)
        {
            case 171: return std::make_unique<MessageTestBase>();
            case 172: return std::make_unique<MessageTestMiddle>();
            case 173: return std::make_unique<MessageTestLeaf>();
            default: return std::make_unique<MessageTestPlain>();
        }
    }

    // What the BuildTables call in SetUp logged, including the parameter class mismatches of class
    // 174.
    std::vector<LogRecorder::Entry> m_BuildLog;
};

// Adds identifiers to the global list for one test and takes them out again, so the numbering of
// other tests in the same process is unaffected.
class ScopedMessages
{
public:
    // Constructing the identifier puts its address in the global list. Definitions are compared in
    // the order they were added, so the first call sets the one that is kept.
    MessageIdentifier& Add(const char* name, int options, int parameterClass, const char* scriptName)
    {
        return m_Messages.emplace_back(name, options, parameterClass, scriptName);
    }
    // Runs before m_Messages is destroyed, while the addresses are still valid. Erasing by address
    // leaves identifiers of the same name from elsewhere in place.
    ~ScopedMessages()
    {
        auto& registered = MessageIdentifier::GetRegisteredMessageIdentifiers();
        for (MessageIdentifier& message : m_Messages)
            registered.erase(std::remove(registered.begin(), registered.end(), &message), registered.end());
    }

private:
    // A deque, because emplace_back leaves existing elements where they are. A vector could move
    // them when growing, and the global list would point at freed memory.
    std::deque<MessageIdentifier> m_Messages;
};

// Start-up numbering as a new process sees it.
bool CheckNumbering()
{
    // If the IDs are already assigned, the remaining checks prove nothing about start-up, so the
    // function stops here.
    if (!FreshProcessCheck(kOnDestroyedComponent.messageID == -1 && kForceRecreateCollider.messageID == -1,
                           "identifiers start without IDs"))
        return false;
    EnsureMessageTables();
    MessageHandler& handler = GetMessageHandler();
    handler.BuildTables(); // the message count is the matrix's
    // From here on results are joined with &=, which still runs each later check after a failure.
    // 39 messages take the IDs 0 to 38, so the checks for 0 and 38 below cover both ends.
    bool ok = FreshProcessCheck(handler.GetMessageCount() == 39, "39 numbered messages");
    ok &= FreshProcessCheck(kForceRecreateCollider.messageID == 0, "ForceRecreateCollider is 0");
    ok &= FreshProcessCheck(kShiftLightmapIndex.messageID == 38, "ShiftLightmapIndex is 38");
    ok &= FreshProcessCheck(kOnTransformChanged.messageID == 32, "OnTransformChanged is 32");
    ok &= FreshProcessCheck(kOnDestroyedComponent.messageID == -1, "the notification keeps -1");
    ok &= FreshProcessCheck(handler.MessageNameToID("OnDestroyedComponent") == -1,
                            "the notification is not in the name map");

    // IDs follow byte-wise name order, and every declared record carries its name's ID.
    for (int id = 1; id < handler.GetMessageCount(); id++)
        ok &= FreshProcessCheck(strcmp(handler.GetMessageName(id - 1), handler.GetMessageName(id)) < 0,
                                std::string("sorted at ") + handler.GetMessageName(id));
    for (const MessageIdentifier* message : MessageIdentifier::GetRegisteredMessageIdentifiers())
    {
        // Skipped because it keeps -1 and is missing from the name map. The others must survive
        // the round trip from name to ID and back.
        if (message != &kOnDestroyedComponent)
            ok &= FreshProcessCheck(message->messageID == handler.MessageNameToID(message->messageName) &&
                                        strcmp(handler.GetMessageName(message->messageID), message->messageName) == 0,
                                    message->messageName);
    }
    return ok;
}
}

TEST(MessageIdentifier, NumberedInSortedNameOrderWithoutTheNotifications)
{
    // Numbering happens once and lasts for the process, so after any other test here the
    // identifiers would no longer start at -1.
    EXPECT_IN_FRESH_PROCESS({ return CheckNumbering(); });
}

TEST(MessageIdentifier, QueriesByID)
{
    EnsureMessageTables();
    MessageHandler& handler = GetMessageHandler();
    handler.BuildTables();
    EXPECT_STREQ(handler.GetMessageName(kOnTransformChanged.messageID), "OnTransformChanged");
    EXPECT_EQ(handler.GetMessageParameterClass(kOnTriggerEnter.messageID), ClassID::Collider);
    MessageIdentifier copy = handler.GetMessageIdentifier(kOnPlayerConnected.messageID);
    EXPECT_STREQ(copy.messageName, "OnPlayerConnected");
    EXPECT_STREQ(copy.scriptParameterName, "NetworkPlayer");
    EXPECT_EQ(copy.messageID, kOnPlayerConnected.messageID);
    EXPECT_EQ(copy.options, int(MessageIdentifier::kSendToScripts));

    // IDs outside the table give an empty record and do not add a message to the global list.
    const size_t declared = MessageIdentifier::GetRegisteredMessageIdentifiers().size();
    // The two nearest values outside the valid range, one on each side.
    for (int id : {-1, handler.GetMessageCount()})
    {
        EXPECT_STREQ(handler.GetMessageName(id), "");
        EXPECT_EQ(handler.GetMessageParameterClass(id), 0);
        EXPECT_EQ(handler.GetMessageIdentifier(id).messageID, -1);
    }
    // Constructing an identifier normally adds it to the global list, so this would catch an empty
    // record that had registered itself.
    EXPECT_EQ(MessageIdentifier::GetRegisteredMessageIdentifiers().size(), declared);
}

TEST(MessageIdentifier, ConflictingDefinitionsAreReportedAndTheFirstStays)
{
    const std::string definitions = "There are conflicting definitions of the message: TestConflict. The parameter "
                                    "of one message has to be the same across all definitions of that message.";
    const std::string options = "There are conflicting options of the message: TestConflict";
    struct Case
    {
        int options;
        int parameterClass;
        const char* scriptName;
        // Parameter class and script parameter name are reported separately, so a definition that
        // differs in both counts 2, as in the kDontSendToScripts case.
        int definitionReports;
        int optionReports;
    };
    // The first definition is (kSendToScripts, 100000, "NetworkPlayer").
    const Case cases[] = {
        {MessageIdentifier::kSendToScripts, 100000, "NetworkPlayer", 0, 0},
        {MessageIdentifier::kSendToScripts, 100001, "NetworkPlayer", 1, 0},
        {MessageIdentifier::kSendToScripts, 100000, nullptr, 1, 0},
        {MessageIdentifier::kSendToScripts, 100000, "MasterServerEvent", 1, 0},
        {MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled, 100000, "NetworkPlayer", 0, 1},
        {MessageIdentifier::kDontSendToScripts, 0, nullptr, 2, 1},
        // The other group: not compared.
        {MessageIdentifier::kUseNotificationManager, 0, nullptr, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Made anew for each case, so the previous pair has left the global list and can't add
        // reports of its own.
        ScopedMessages scoped;
        scoped.Add("TestConflict", MessageIdentifier::kSendToScripts, 100000, "NetworkPlayer");
        scoped.Add("TestConflict", c.options, c.parameterClass, c.scriptName);
        LogRecorder log;
        // With false, identifiers marked kUseNotificationManager are left out, which is why the
        // last case reports nothing although its fields differ.
        MessageIdentifier::SortedMessages sorted = MessageIdentifier::GetSortedMessages(false);
        EXPECT_EQ(log.Count(definitions), c.definitionReports) << c.options << " " << c.parameterClass;
        EXPECT_EQ(log.Count(options), c.optionReports) << c.options << " " << c.parameterClass;

        auto found = std::find_if(sorted.begin(), sorted.end(), [](const MessageIdentifier& message) {
            return strcmp(message.messageName, "TestConflict") == 0;
        });
        // Stops the test before the iterator is dereferenced. The checks after it show that a
        // conflict does not merge the two: each field still comes from the first definition.
        ASSERT_NE(found, sorted.end());
        EXPECT_EQ(found->options, int(MessageIdentifier::kSendToScripts));
        EXPECT_EQ(found->parameterClassID, 100000);
        EXPECT_STREQ(found->scriptParameterName, "NetworkPlayer");
    }
}

TEST(MessagePayload, ValuesRoundTrip)
{
    // Negative values show that the sign survives storage in the payload's data field. -2.5 below
    // is exact in binary, so it can be compared without a tolerance.
    EXPECT_EQ(MessagePayload::FromInt(-7).GetInt(), -7);
    EXPECT_EQ(MessagePayload::FromInt(-7).classID, MessageIdentifier::kIntParameter);
    EXPECT_TRUE(MessagePayload::FromBool(true).GetBool());
    EXPECT_FALSE(MessagePayload::FromBool(false).GetBool());
    EXPECT_EQ(MessagePayload::FromBool(true).classID, MessageIdentifier::kBoolParameter);
    EXPECT_EQ(MessagePayload::FromFloat(-2.5f).GetFloat(), -2.5f);
    EXPECT_EQ(MessagePayload::FromFloat(-2.5f).classID, MessageIdentifier::kFloatParameter);
    EXPECT_EQ(MessagePayload().classID, 0);
    EXPECT_EQ(MessagePayload().data, 0u);
}

TEST_F(MessageDispatch, SendReachesTheNearestHandlerOrNothing)
{
    struct Case
    {
        int classID;
        // A pointer to the identifier and not its ID, so the case does not depend on where the
        // name lands in the sorted numbering.
        const MessageIdentifier* message;
        const char* expected; // null: nothing is called
    };
    const Case cases[] = {
        {171, &kOnTransformChanged, kBaseTransform},
        {171, &kOnLayersChanged, kBaseLayers},
        {172, &kOnTransformChanged, kBaseTransform}, // inherited
        {172, &kOnLayersChanged, kMiddleLayers},     // its own wins over the base's
        {173, &kOnTransformChanged, kLeafTransform}, // its own wins
        {173, &kOnLayersChanged, kMiddleLayers},     // the nearer ancestor wins
        // Script messages reach the general handler, which derived classes inherit.
        {172, &kOnApplicationQuit, kMiddleGeneral},
        {173, &kOnLevelWasLoaded, kMiddleGeneral},
        {171, &kOnApplicationQuit, nullptr},
        // No table bit for a message that is not for scripts: the general handler is not called.
        {172, &kOnDidModifyMesh, nullptr},
        {173, &kOnDidModifyMeshValidity, nullptr},
        {174, &kOnDidAddComponent, kPlainAdd},
        {174, &kOnTransformChanged, nullptr},
        // Mismatching parameter classes: never called.
        {174, &kOnLevelWasLoaded, nullptr},
        {174, &kOnTriggerEnter, nullptr},
        {173, &kForceRecreateCollider, kBaseRecreate},
    };
    const MessageHandler& handler = GetMessageHandler();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.classID) + " " + c.message->messageName);
        gCalls.clear();
        std::unique_ptr<Object> receiver = Make(c.classID);
        // The same integer payload goes with each message, whatever its parameter class. The
        // checks below expect it to arrive unchanged.
        const MessagePayload payload = MessagePayload::FromInt(1234);
        SendMessageToObject(*receiver, *c.message, payload);

        // The query and the send must agree: the table entry exists exactly when a call is
        // expected.
        EXPECT_EQ(handler.HasMessageCallback(c.classID, c.message->messageID), c.expected != nullptr);
        if (c.expected == nullptr)
        {
            EXPECT_TRUE(gCalls.empty());
            continue;
        }
        // Exactly one call: a handler in a derived class replaces the inherited one and does not
        // run in addition to it.
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].handler, c.expected);
        EXPECT_EQ(gCalls[0].receiver, receiver.get());
        EXPECT_EQ(gCalls[0].messageID, c.message->messageID);
        EXPECT_EQ(gCalls[0].payload.classID, payload.classID);
        EXPECT_EQ(gCalls[0].payload.GetInt(), 1234);
    }
    EXPECT_TRUE(gScriptTestPayloads.empty()); // sending does not ask the script test
}

TEST_F(MessageDispatch, MismatchingParameterClassesAreReported)
{
    struct Case
    {
        const char* text;
    };
    // The first number is the class declared at registration and the second the message's own:
    // 100001 is kBoolParameter against 100000 for kIntParameter, and 1 is GameObject against 56
    // for Collider.
    const Case cases[] = {
        {"The message: OnLevelWasLoaded in the class with classID: 174 uses a parameter type that is different "
         "from the message's parameter type: 100001 != 100000."},
        {"The message: OnTriggerEnter in the class with classID: 174 uses a parameter type that is different from "
         "the message's parameter type: 1 != 56."},
    };
    for (const Case& c : cases)
    {
        int count = 0;
        // Adds 1 for each entry that contains the text and is an error, so a report logged at
        // another level would not count.
        for (const LogRecorder::Entry& entry : m_BuildLog)
            count += entry.text.find(c.text) != std::string::npos && entry.type == LogType_Error;
        EXPECT_EQ(count, 1) << c.text;
    }
    // Declared 0 or the message's own class: nothing else is reported about the test classes.
    int aboutTestClasses = 0;
    // The space after each number keeps it from matching a longer class ID that starts with the
    // same digits.
    for (const LogRecorder::Entry& entry : m_BuildLog)
        for (const char* classID : {"classID: 171 ", "classID: 172 ", "classID: 173 "})
            aboutTestClasses += entry.text.find(classID) != std::string::npos;
    EXPECT_EQ(aboutTestClasses, 0);
}

TEST_F(MessageDispatch, HasHandlerAsksTheScriptTestOfTheClassItself)
{
    struct Case
    {
        int classID;
        const MessageIdentifier* message;
        bool expected;
        // Whether the script test must be consulted. It is left out when a specific handler
        // already answers, when the message is not for scripts, and when the class has no test of
        // its own.
        bool asksScriptTest;
    };
    const Case cases[] = {
        {172, &kOnApplicationQuit, true, true},   // the script has the method
        {172, &kOnApplicationPause, false, true}, // it has not
        {172, &kOnLayersChanged, true, false},    // its own handler
        {172, &kOnDidModifyMesh, false, false},   // not a script message
        // The general handler is inherited, the script test is not: no answer without it.
        {173, &kOnApplicationQuit, false, false},
        {173, &kOnLayersChanged, true, false},
        {171, &kOnApplicationQuit, false, false},
        {174, &kOnLevelWasLoaded, false, false}, // the mismatching handler was dropped
    };
    const MessageHandler& handler = GetMessageHandler();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.classID) + " " + c.message->messageName);
        gScriptTestPayloads.clear();
        std::unique_ptr<Object> receiver = Make(c.classID);
        EXPECT_EQ(handler.HasHandler(receiver.get(), c.classID, c.message->messageID), c.expected);
        // An assertion, because the checks below read element 0.
        ASSERT_EQ(gScriptTestPayloads.size(), c.asksScriptTest ? 1u : 0u);
        if (c.asksScriptTest)
        {
            // Nothing is being sent when the question is asked, so the script test gets an empty
            // payload.
            EXPECT_EQ(gScriptTestPayloads[0].classID, 0);
            EXPECT_EQ(gScriptTestPayloads[0].data, 0u);
        }
    }
    // An unnumbered message, a negative class ID and a class ID past the table each answer false,
    // here even without a receiver.
    EXPECT_FALSE(handler.HasHandler(nullptr, 172, -1));
    EXPECT_FALSE(handler.HasHandler(nullptr, -1, kOnLayersChanged.messageID));
    EXPECT_FALSE(handler.HasHandler(nullptr, 100000, kOnLayersChanged.messageID));
}

TEST_F(MessageDispatch, RebuildingKeepsEarlierRegistrationsAndInheritsLaterOnes)
{
    // A handler registered for the base after the first build reaches the derived classes on the
    // next build, and the earlier registrations stay.
    GetMessageHandler().RegisterMessageCallback(171, kOnDidModifyMeshBounds, &Record<kBaseLayers>, 0);
    // Registering alone does not change the tables; the derived classes get the new handler only
    // through this build. The registration stays for the rest of the process, so later tests can't
    // treat this message as unhandled by 171 to 173.
    GetMessageHandler().BuildTables();
    for (int classID : {171, 172, 173})
    {
        gCalls.clear();
        std::unique_ptr<Object> receiver = Make(classID);
        SendMessageToObject(*receiver, kOnDidModifyMeshBounds, MessagePayload());
        SendMessageToObject(*receiver, kOnTransformChanged, MessagePayload::FromInt(0));
        // One call per send, in the order sent: the new handler first, then the one registered at
        // start-up.
        ASSERT_EQ(gCalls.size(), 2u) << classID;
        EXPECT_EQ(gCalls[0].handler, kBaseLayers);
        EXPECT_EQ(gCalls[1].handler, classID == 173 ? kLeafTransform : kBaseTransform);
    }
}

TEST_F(MessageDispatch, NotificationsAreNotDispatched)
{
    // Once the notification group is numbered, "OnDestroyedComponent" has the ID that
    // "ForceRecreateCollider" (handled by 171) has here.
    NotificationManager notifications(DefaultMemoryLabel(), kCreateObjectDefault);
    // Notifications are numbered as a group of their own, so IDs of the two groups can coincide.
    // Both are 0 here, and a dispatch that looked at the ID alone would run BaseRecreate for class
    // 171.
    ASSERT_EQ(kOnDestroyedComponent.messageID, kForceRecreateCollider.messageID);
    {
        LogRecorder log;
        // Refused although the identifier now has an ID, because that ID belongs to the other
        // group. Storing it would overwrite the slot of an ordinary message.
        GetMessageHandler().RegisterMessageCallback(174, kOnDestroyedComponent, &Record<kPlainMismatch>, 0);
        EXPECT_EQ(log.Count("The message OnDestroyedComponent has no message ID"), 1);
    }
    GetMessageHandler().BuildTables();
    // 171 handles the message that shares this ID, and 174 is the class whose registration was
    // just refused. Neither may be called.
    for (int classID : {171, 174})
    {
        std::unique_ptr<Object> receiver = Make(classID);
        SendMessageToObject(*receiver, kOnDestroyedComponent, MessagePayload());
    }
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(MessageDispatch, RegistrationsThatCannotBeStoredAreRefused)
{
    MessageHandler& handler = GetMessageHandler();
    struct Case
    {
        int classID;
        const MessageIdentifier* message;
        const char* error;
    };
    // A class ID below the range, one above it, and a valid class with a notification. Each must
    // be reported once and leave nothing stored.
    const Case cases[] = {
        {-1, &kOnLayersChanged, "classID: -1 can't register"},
        {ClassID::Tree + 7, &kOnLayersChanged, "classID: 200 can't register"},
        {174, &kOnDestroyedComponent, "The message OnDestroyedComponent has no message ID"},
    };
    for (const Case& c : cases)
    {
        LogRecorder log;
        handler.RegisterMessageCallback(c.classID, *c.message, &Record<kPlainMismatch>, 0);
        EXPECT_EQ(log.Count(c.error), 1) << c.error;
    }
    {
        LogRecorder log;
        // The general handler has its own range check and its own wording, so it is tested apart
        // from the table above.
        handler.RegisterAllMessagesHandler(1000, &Record<kPlainMismatch>, nullptr);
        EXPECT_EQ(log.Count("classID: 1000 can't register a general message handler"), 1);
    }
}
