#include "app/UPrevRun.h"

#include "winapi/kernel32.h"

bool PrevInstanceRunning = false;
UINT ActivationMessage = 0;

void CheckPrevInstance() {
    PrevInstanceRunning = false;
    HANDLE mutex = CreateMutexA(nullptr, TRUE, InstanceName);
    // Any error counts: already there, no access, or no mutex at all.
    if (GetLastError() != ERROR_SUCCESS)
        PrevInstanceRunning = true;
    // Only the object's existence matters; nobody waits on it.
    if (mutex)
        ReleaseMutex(mutex);
}
