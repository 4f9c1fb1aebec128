#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/Utilities/IntrusiveList.h"

namespace
{
struct Item
{
    explicit Item(int v) : value(v), node(this) {}
    int value;
    OwnedListNode<Item> node;
};
typedef IntrusiveList<Item> ItemList;

// The owners' values from front to back, after checking that every link is mirrored and that the
// head closes the circle both ways (an empty head points to itself).
std::vector<int> Contents(ItemList& list)
{
    std::vector<int> values;
    ListNode* previous = list.End();
    for (ItemList::iterator it = list.begin(); it != list.end(); ++it)
    {
        EXPECT_EQ(it.GetNode()->GetPrev(), previous);
        EXPECT_TRUE(it.GetNode()->IsInList());
        values.push_back((*it)->value);
        previous = it.GetNode();
    }
    EXPECT_EQ(list.End()->GetPrev(), previous);
    EXPECT_EQ(previous->GetNext(), list.End());
    EXPECT_EQ(list.Count(), values.size());
    EXPECT_EQ(list.IsEmpty(), values.empty());
    return values;
}

struct Items
{
    explicit Items(int count)
    {
        for (int i = 0; i < count; i++)
            items.push_back(std::make_unique<Item>(i));
    }
    Item& operator[](int i) { return *items[size_t(i)]; }
    std::vector<std::unique_ptr<Item>> items;
};

typedef std::vector<int> Values;
}

TEST(IntrusiveList, PushAndRemoveKeepTheCircleIntact)
{
    Items items(4);
    ItemList list;
    EXPECT_EQ(Contents(list), Values{});
    list.PushBack(items[1].node);
    list.PushBack(items[2].node);
    list.PushFront(items[0].node);
    list.PushBack(items[3].node);
    EXPECT_EQ(Contents(list), (Values{0, 1, 2, 3}));

    // Pushing a listed node moves it.
    list.PushBack(items[0].node);
    EXPECT_EQ(Contents(list), (Values{1, 2, 3, 0}));

    items[2].node.RemoveFromList();
    EXPECT_FALSE(items[2].node.IsInList());
    EXPECT_EQ(items[2].node.GetPrev(), nullptr);
    EXPECT_EQ(items[2].node.GetNext(), nullptr);
    items[2].node.RemoveFromList(); // not linked: nothing
    EXPECT_EQ(Contents(list), (Values{1, 3, 0}));

    // An object that dies unlinks its node.
    items.items[3].reset();
    EXPECT_EQ(Contents(list), (Values{1, 0}));
}

TEST(IntrusiveList, InsertBeforeMovesBetweenListsAndIgnoresTheSameNode)
{
    Items items(5);
    ItemList a, b;
    for (int i : {0, 1, 2})
        a.PushBack(items[i].node);
    for (int i : {3, 4})
        b.PushBack(items[i].node);

    ItemList::InsertBefore(items[4].node, items[1].node);
    EXPECT_EQ(Contents(a), (Values{0, 2}));
    EXPECT_EQ(Contents(b), (Values{3, 1, 4}));

    ItemList::InsertBefore(items[1].node, items[1].node);
    EXPECT_EQ(Contents(b), (Values{3, 1, 4}));

    // Before the first node of its own list, and before the head (the back).
    ItemList::InsertBefore(*b.First(), items[4].node);
    EXPECT_EQ(Contents(b), (Values{4, 3, 1}));
    ItemList::InsertBefore(*a.End(), items[4].node);
    EXPECT_EQ(Contents(a), (Values{0, 2, 4}));
    EXPECT_EQ(Contents(b), (Values{3, 1}));

    // A node in no list is linked.
    Item loose(9);
    ItemList::InsertBefore(items[2].node, loose.node);
    EXPECT_EQ(Contents(a), (Values{0, 9, 2, 4}));
}

TEST(IntrusiveList, SwapAndAppendAllMoveWholeContents)
{
    struct Case
    {
        int firstCount;
        int secondCount;
    };
    const Case cases[] = {{0, 3}, {3, 0}, {2, 3}, {0, 0}, {1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.firstCount) + " and " + std::to_string(c.secondCount));
        Items items(c.firstCount + c.secondCount);
        Values firstValues, secondValues;
        ItemList first, second;
        for (int i = 0; i < c.firstCount; i++)
        {
            first.PushBack(items[i].node);
            firstValues.push_back(i);
        }
        for (int i = c.firstCount; i < c.firstCount + c.secondCount; i++)
        {
            second.PushBack(items[i].node);
            secondValues.push_back(i);
        }

        first.Swap(second);
        EXPECT_EQ(Contents(first), secondValues);
        EXPECT_EQ(Contents(second), firstValues);

        // AppendAll: the other list's nodes, in order, at the back; the other list ends empty.
        second.AppendAll(first);
        Values all = firstValues;
        all.insert(all.end(), secondValues.begin(), secondValues.end());
        EXPECT_EQ(Contents(second), all);
        EXPECT_EQ(Contents(first), Values{});

        second.AppendAll(second);
        EXPECT_EQ(Contents(second), all);
    }
}

TEST(IntrusiveList, ClearUnlinksEveryNode)
{
    Items items(3);
    {
        ItemList list;
        for (int i = 0; i < 3; i++)
            list.PushBack(items[i].node);
        list.Clear();
        EXPECT_EQ(Contents(list), Values{});
        for (int i = 0; i < 3; i++)
        {
            EXPECT_FALSE(items[i].node.IsInList());
            EXPECT_EQ(items[i].node.GetNext(), nullptr);
        }
        list.Clear();

        // A list that dies unlinks its nodes too, so they can outlive it.
        list.PushBack(items[0].node);
        list.PushBack(items[2].node);
    }
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(items[i].node.IsInList());
    ItemList other;
    other.PushBack(items[2].node);
    EXPECT_EQ(Contents(other), Values{2});
}
