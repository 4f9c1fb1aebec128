/*
 * Holds one raw pointer to the active clock and answers with a function-local manual clock while
 * that pointer is null.
 */
#include "Runtime/BaseClasses/GameTime.h"

namespace
{
GameTimeSource* gGameTimeSource = nullptr;
}

ManualGameTime& GetDefaultGameTime()
{
    static ManualGameTime source;
    return source;
}

void SetGameTimeSource(GameTimeSource* source)
{
    gGameTimeSource = source;
}

GameTimeSource& GetGameTimeSource()
{
    return gGameTimeSource != nullptr ? *gGameTimeSource : GetDefaultGameTime();
}
