#pragma once
// The native download behind a managed KorvuEngine.WWW: its m_Ptr field holds the download and one
// reference to it, from initialisation until disposal.

#include "Runtime/Mono/MonoTypes.h"

class WWW;

// The download of the wrapper, or null (none attached, or a null wrapper).
WWW* GetWWWOfWrapper(MonoObject* self);
// The download of the wrapper; without one raises NullReferenceException "WWW class has already
// been disposed.".
WWW& RequireWWWOfWrapper(MonoObject* self);
// Takes a reference to download and stores it in the wrapper, releasing one stored before.
void AttachWWWToWrapper(MonoObject* self, WWW* download);
