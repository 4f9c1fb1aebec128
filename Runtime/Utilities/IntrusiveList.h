#pragma once
// A doubly linked list whose nodes live inside the listed objects: insertion and removal are
// constant time and allocation-free. The list is circular through its head; a node whose prev is
// null is in no list. The list owns nothing: an object unlinks its nodes when it dies.

#include <cstddef>

class ListNode
{
public:
    ListNode() = default;
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    ~ListNode() { RemoveFromList(); }

    bool IsInList() const { return m_Prev != nullptr; }
    void RemoveFromList()
    {
        if (m_Prev == nullptr)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = nullptr;
        m_Next = nullptr;
    }
    ListNode* GetPrev() const { return m_Prev; }
    ListNode* GetNext() const { return m_Next; }

private:
    friend class IntrusiveListBase;
    ListNode* m_Prev = nullptr;
    ListNode* m_Next = nullptr;
};

// A node with a pointer to the object that contains it.
template<class T>
class OwnedListNode : public ListNode
{
public:
    explicit OwnedListNode(T* owner = nullptr) : m_Owner(owner) {}
    T* GetOwner() const { return m_Owner; }
    void SetOwner(T* owner) { m_Owner = owner; }

private:
    T* m_Owner;
};

class IntrusiveListBase
{
public:
    IntrusiveListBase() { m_Head.m_Prev = m_Head.m_Next = &m_Head; }
    IntrusiveListBase(const IntrusiveListBase&) = delete;
    IntrusiveListBase& operator=(const IntrusiveListBase&) = delete;
    ~IntrusiveListBase() { Clear(); }

    bool IsEmpty() const { return m_Head.m_Next == &m_Head; }
    size_t Count() const
    {
        size_t count = 0;
        for (const ListNode* node = m_Head.m_Next; node != &m_Head; node = node->m_Next)
            count++;
        return count;
    }

    // Unlinks the node from any list and links it just before position; nothing when they are
    // the same node. With the head as position the node goes to the back.
    static void InsertBefore(ListNode& position, ListNode& node)
    {
        if (&position == &node)
            return;
        node.RemoveFromList();
        node.m_Prev = position.m_Prev;
        node.m_Next = &position;
        position.m_Prev->m_Next = &node;
        position.m_Prev = &node;
    }
    void PushBack(ListNode& node) { InsertBefore(m_Head, node); }
    void PushFront(ListNode& node) { InsertBefore(*m_Head.m_Next, node); }

    // Moves every node of the other list, in order, to the back of this one.
    void AppendAll(IntrusiveListBase& other)
    {
        if (other.IsEmpty() || &other == this)
            return;
        ListNode* first = other.m_Head.m_Next;
        ListNode* last = other.m_Head.m_Prev;
        other.m_Head.m_Prev = other.m_Head.m_Next = &other.m_Head;
        first->m_Prev = m_Head.m_Prev;
        last->m_Next = &m_Head;
        m_Head.m_Prev->m_Next = first;
        m_Head.m_Prev = last;
    }

    // Moves the nodes of the other list from its first through last (which must be in it), in
    // order, to the back of this one.
    void AppendThrough(IntrusiveListBase& other, ListNode& last)
    {
        ListNode* first = other.m_Head.m_Next;
        ListNode* rest = last.m_Next;
        other.m_Head.m_Next = rest;
        rest->m_Prev = &other.m_Head;
        first->m_Prev = m_Head.m_Prev;
        last.m_Next = &m_Head;
        m_Head.m_Prev->m_Next = first;
        m_Head.m_Prev = &last;
    }

    void Swap(IntrusiveListBase& other)
    {
        IntrusiveListBase temporary;
        temporary.AppendAll(other);
        other.AppendAll(*this);
        AppendAll(temporary);
    }

    // Unlinks every node.
    void Clear()
    {
        while (!IsEmpty())
            m_Head.m_Next->RemoveFromList();
    }

    ListNode* First() { return m_Head.m_Next; }
    ListNode* End() { return &m_Head; }
    const ListNode* First() const { return m_Head.m_Next; }
    const ListNode* End() const { return &m_Head; }

protected:
    ListNode m_Head;
};

// A list of owned nodes, iterated as the owners.
template<class T>
class IntrusiveList : public IntrusiveListBase
{
public:
    class iterator
    {
    public:
        explicit iterator(ListNode* node) : m_Node(node) {}
        T* operator*() const { return static_cast<OwnedListNode<T>*>(m_Node)->GetOwner(); }
        iterator& operator++()
        {
            m_Node = m_Node->GetNext();
            return *this;
        }
        bool operator!=(const iterator& other) const { return m_Node != other.m_Node; }
        bool operator==(const iterator& other) const { return m_Node == other.m_Node; }
        ListNode* GetNode() const { return m_Node; }

    private:
        ListNode* m_Node;
    };

    iterator begin() { return iterator(First()); }
    iterator end() { return iterator(End()); }
};
