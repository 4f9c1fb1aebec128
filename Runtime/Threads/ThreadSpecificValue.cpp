/*
 * Pairs a pthread key with an atomic flag that each access tests before it touches the key.
 */
#include "Runtime/Threads/ThreadSpecificValue.h"

#include "Runtime/Utilities/LogAssert.h"

ThreadSpecificValue::ThreadSpecificValue() : m_TLSKey(), m_Valid(false)
{
    // The release store follows the key's creation, so a thread that reads the flag as true also
    // sees the key.
    if (pthread_key_create(&m_TLSKey, nullptr) == 0)
        m_Valid.store(true, std::memory_order_release);
    else
        ErrorString("m_TLSKey == TLS_OUT_OF_INDEXES");
}

ThreadSpecificValue::~ThreadSpecificValue()
{
    if (m_Valid.exchange(false))
        pthread_key_delete(m_TLSKey);
}

void* ThreadSpecificValue::GetValue() const
{
    if (!IsValid())
        return nullptr;
    return pthread_getspecific(m_TLSKey);
}

void ThreadSpecificValue::SetValue(void* value)
{
    if (!IsValid())
        return;
    pthread_setspecific(m_TLSKey, value);
}
