#pragma once
// Engine start-up for benchmark programs: classes, message IDs, class initialize functions and
// the message tables, once per process.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

inline void StartEngine()
{
    static bool started = false;
    if (started)
        return;
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    GetMessageHandler().InitializeMessageIDs();
    CallClassInitializeFunctions();
    GetMessageHandler().BuildTables();
    started = true;
}
