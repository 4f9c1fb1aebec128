// The player executable. A game ships it renamed beside its data folder ("<Name>_Data" or "Data").

#include "Platform/Windows/Window.h"
#include "PlatformDependent/WinPlayer/PlayerShell.h"

int main(int argc, char** argv)
{
    return PlayerWinMain(argc, argv, SW_SHOWNORMAL);
}
