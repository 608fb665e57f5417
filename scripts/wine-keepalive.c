/* A Windows process that does nothing for as long as the project's Wine session lasts.
   Wine ends its system processes (services, explorer, device drivers) when the last ordinary
   process exits, and the next process to start brings them back with its own standard handles:
   a test's output pipe then stays open until every other test is done, and CTest waits for it.
   With this process alive from the start of the session, the system processes stay up, holding
   only the handles they were started with. wineserver -k ends it with the session. */
#include <windows.h>

int main(void)
{
    Sleep(INFINITE);
    return 0;
}
