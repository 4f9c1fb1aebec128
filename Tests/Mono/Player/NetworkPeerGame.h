#pragma once
// One peer of a networked test game: the built player as a batch-mode process on a game folder of
// its own, whose scripts log what the peer sees into the player's log.

#include <string>
#include <vector>

#include "Tests/Fixtures/GameFolderWriter.h"
#include "Tests/PlayerExecutable/PlayerProcess.h"

struct NetworkPeerGame
{
    std::string folder;
    std::string log;
    PlayerProcess process;
};

// Writes the game (with the test assembly among its scripts) into a new temporary folder named for
// the role and starts the player on it; environment entries are "NAME=value". False when the folder
// cannot be written or the player does not start.
bool StartNetworkPeerGame(NetworkPeerGame& peer, const std::string& role, GameFolderOptions options,
                          const std::vector<std::string>& environment);
// Waits until the peer's log holds the text (two minutes at most: a sanitizer build starts slowly).
bool WaitForNetworkPeerText(NetworkPeerGame& peer, const std::string& text);
// Ends the player with SIGTERM, checks that it quit cleanly, removes its folder and returns its log.
std::string StopNetworkPeerGame(NetworkPeerGame& peer);
// Whether the log holds the line "<prefix> <line>".
bool NetworkPeerLogHas(const std::string& log, const std::string& prefix, const std::string& line);
