/*
 * Checks how notifications are registered per message, sender and receiver, and who is called when
 * one is posted. The callbacks First and Second append to the shared list gDeliveries, which the
 * fixture empties before a test and which tests empty again between phases. Several cases post
 * through a manager the test owns itself; one puts a manager in the global slot and lets a
 * component's destruction do the posting. The last case covers what the manager serializes.
 */
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// One callback call. The pointers serve for identity comparison; a sender may already be destroyed
// when a test looks at them.
struct Delivery
{
    std::string callback;
    Object* sender;
    Object* receiver;
};
// File-wide because the callbacks are plain functions with no place for a test's own state.
std::vector<Delivery> gDeliveries;

void First(Object* sender, Object* receiver)
{
    gDeliveries.push_back({"First", sender, receiver});
}
void Second(Object* sender, Object* receiver)
{
    gDeliveries.push_back({"Second", sender, receiver});
}

std::unique_ptr<NotificationManager> MakeManager()
{
    return std::make_unique<NotificationManager>(DefaultMemoryLabel(), kCreateObjectDefault);
}

// A component with an instance ID, usable as sender or receiver.
std::unique_ptr<Component> MakeComponent()
{
    auto component = std::make_unique<Component>(DefaultMemoryLabel(), kCreateObjectDefault);
    Object::AssignNewInstanceID(component.get());
    return component;
}

class Notifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because the tests read messageID values, one of them even before it builds a
        // manager.
        EnsureMessageTables();
        gDeliveries.clear();
    }
};
}

TEST_F(Notifications, ConstructionNumbersTheNotificationGroup)
{
    // Read before the manager exists, so that a change caused by its construction would show.
    const int transformChanged = kOnTransformChanged.messageID;
    auto manager = MakeManager();
    EXPECT_EQ(manager->GetNotificationCount(), 1);
    EXPECT_EQ(kOnDestroyedComponent.messageID, 0);
    EXPECT_EQ(kOnTransformChanged.messageID, transformChanged);
    EXPECT_EQ(GetMessageHandler().MessageNameToID("OnDestroyedComponent"), -1);
}

TEST_F(Notifications, PostCallsOnlyTheFirstReceiverOfTheSender)
{
    auto manager = MakeManager();
    auto sender = MakeComponent();
    auto otherSender = MakeComponent();
    auto receiverA = MakeComponent();
    auto receiverB = MakeComponent();

    // Nobody registered for this sender: nothing is called.
    manager->PostNotification(kOnDestroyedComponent, sender.get());
    EXPECT_TRUE(gDeliveries.empty());

    // The entry for the other sender goes in first: if posting ignored the sender, Second would be
    // recorded.
    manager->AddNotification(kOnDestroyedComponent, &Second, receiverB.get(), otherSender.get());
    manager->AddNotification(kOnDestroyedComponent, &First, receiverA.get(), sender.get());
    manager->AddNotification(kOnDestroyedComponent, &Second, receiverB.get(), sender.get());

    // Posting twice shows that delivery does not use up the entry: two records, both from First,
    // none from Second.
    manager->PostNotification(kOnDestroyedComponent, sender.get());
    manager->PostNotification(kOnDestroyedComponent, sender.get());
    ASSERT_EQ(gDeliveries.size(), 2u);
    for (const Delivery& delivery : gDeliveries)
    {
        EXPECT_EQ(delivery.callback, "First");
        EXPECT_EQ(delivery.sender, sender.get());
        EXPECT_EQ(delivery.receiver, receiverA.get());
    }

    // Without the first receiver the next one in order of addition is called.
    gDeliveries.clear();
    // Removal names no sender. Its result tells whether an entry was found, so the repeat gives
    // false.
    EXPECT_TRUE(manager->RemoveNotification(kOnDestroyedComponent, receiverA.get()));
    EXPECT_FALSE(manager->RemoveNotification(kOnDestroyedComponent, receiverA.get()));
    manager->PostNotification(kOnDestroyedComponent, sender.get());
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].callback, "Second");
    EXPECT_EQ(gDeliveries[0].receiver, receiverB.get());

    // Removing a receiver removes its entries under every sender.
    gDeliveries.clear();
    EXPECT_TRUE(manager->RemoveNotification(kOnDestroyedComponent, receiverB.get()));
    manager->PostNotification(kOnDestroyedComponent, sender.get());
    manager->PostNotification(kOnDestroyedComponent, otherSender.get());
    EXPECT_TRUE(gDeliveries.empty());
}

TEST_F(Notifications, EntriesWithoutSenderAndDuplicates)
{
    auto manager = MakeManager();
    auto receiver = MakeComponent();
    auto sender = MakeComponent();
    // Leaving out the sender registers under null, which is a key of its own and no wildcard: the
    // post with a sender below reaches nobody.
    manager->AddNotification(kOnDestroyedComponent, &First, receiver.get());
    manager->AddNotification(kOnDestroyedComponent, &Second, receiver.get());

    manager->PostNotification(kOnDestroyedComponent, sender.get());
    EXPECT_TRUE(gDeliveries.empty());
    manager->PostNotification(kOnDestroyedComponent);
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].callback, "First");
    EXPECT_EQ(gDeliveries[0].sender, nullptr);

    // Both entries go in one removal.
    EXPECT_TRUE(manager->RemoveNotification(kOnDestroyedComponent, receiver.get()));
    EXPECT_FALSE(manager->RemoveNotification(kOnDestroyedComponent, receiver.get()));
    gDeliveries.clear();
    manager->PostNotification(kOnDestroyedComponent);
    EXPECT_TRUE(gDeliveries.empty());
}

// Both messages used here have ID 0, so a manager that looked at the number alone would take one
// for the other.
TEST_F(Notifications, MessagesOutsideTheGroupAreRefused)
{
    auto manager = MakeManager();
    auto receiver = MakeComponent();
    // "ForceRecreateCollider" has ID 0 like "OnDestroyedComponent", but in the other numbering.
    ASSERT_EQ(kForceRecreateCollider.messageID, 0);
    LogRecorder log;
    manager->AddNotification(kForceRecreateCollider, &First, receiver.get());
    EXPECT_FALSE(manager->RemoveNotification(kForceRecreateCollider, receiver.get()));
    manager->PostNotification(kForceRecreateCollider);
    // Add, remove and post log once each: 1 + 1 + 1 = 3.
    EXPECT_EQ(log.Count("The message ForceRecreateCollider is not a notification"), 3);
    EXPECT_TRUE(gDeliveries.empty());

    // Nothing was stored in the notification's map either.
    manager->PostNotification(kOnDestroyedComponent);
    EXPECT_TRUE(gDeliveries.empty());
}

TEST_F(Notifications, DestroyedComponentsNotifyThroughTheManagerInItsSlot)
{
    // Needs an empty slot, which the deletion at the end of the test leaves behind again.
    EXPECT_EQ(GetNotificationManager(), nullptr);
    // Destroyed before any manager exists: posts nothing.
    MakeComponent().reset();

    Object* created = Object::CreateByClassID(ClassID::NotificationManager);
    ASSERT_NE(created, nullptr);
    NotificationManager* manager = static_cast<NotificationManager*>(created);
    SetManagerSlot(kNotificationManagerSlot, manager);
    EXPECT_EQ(GetNotificationManager(), manager);
    EXPECT_STREQ(manager->GetName(), "NotificationManager");

    auto receiver = MakeComponent();
    auto component = MakeComponent();
    // The address is kept because component holds null after its reset.
    Component* sender = component.get();
    manager->AddNotification(kOnDestroyedComponent, &First, receiver.get(), sender);
    component.reset();
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].sender, sender);
    EXPECT_EQ(gDeliveries[0].receiver, receiver.get());

    // Deleting the manager also empties the slot, so receiver, destroyed later at the end of the
    // scope, finds no manager to notify.
    Object::DeleteObject(manager);
    EXPECT_EQ(GetNotificationManager(), nullptr);
}

TEST_F(Notifications, KeepsTheEmptyTransferOfGlobalGameManager)
{
    auto manager = MakeManager();
    TypeTree tree;
    GenerateTypeTreeOfObject(*manager, tree);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "GlobalGameManager");
    EXPECT_TRUE(tree.m_Children.empty());

    // Filled beforehand so that an empty result proves the write reset the buffer and added
    // nothing.
    std::vector<uint8_t> bytes = {1, 2, 3};
    WriteObjectToMemory(*manager, bytes);
    EXPECT_TRUE(bytes.empty());
}
