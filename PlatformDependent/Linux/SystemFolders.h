#pragma once
// The per-user folders the engine keeps data in (UTF-8, no trailing "/"). They come from the
// XDG base directories, so they are private to the user and never a shared, world-writable place.

#include <string>

// $<variable> when it holds an absolute path, else $HOME joined with homeRelative; empty when
// neither gives an absolute path (HOME unset, empty or relative) or the result is not UTF-8.
// Trailing "/" are dropped (the root stays "/"). Not cached.
std::string GetXDGBaseFolder(const char* variable, const char* homeRelative);

// The folder for persistent game data: $XDG_DATA_HOME, else $HOME/.local/share.
// Cached on the first success; after a failure (empty result) the next call tries again.
std::string GetLocalAppDataLowFolder();
// The folder for temporary and cached data: $XDG_CACHE_HOME, else $HOME/.cache. Cached like the above.
std::string GetTempFolder();
