#pragma once
// One thread-local-storage slot: each thread sees its own pointer-sized value,
// initially null. Implemented over a pthread key.
//
// A value without a key (its creation failed, or a global instance used before its
// constructor ran or after its destructor at exit: static storage is zero first) reads null
// and ignores writes, so users such as the log simply run unguarded then.

#include <atomic>
#include <pthread.h>

class ThreadSpecificValue
{
public:
    // Reports "m_TLSKey == TLS_OUT_OF_INDEXES" when no key can be made.
    ThreadSpecificValue();
    ~ThreadSpecificValue();
    ThreadSpecificValue(const ThreadSpecificValue&) = delete;
    ThreadSpecificValue& operator=(const ThreadSpecificValue&) = delete;

    void* GetValue() const;
    void SetValue(void* value);
    bool IsValid() const { return m_Valid.load(std::memory_order_acquire); }

private:
    pthread_key_t m_TLSKey;
    std::atomic<bool> m_Valid;
};
