// seatHolder.exe: holds the setup's seat lock as a run of the setup that is
// changing the seat holds it, says "held" on standard output once it holds
// it, and ends when its standard input ends (or when it is killed, which
// leaves the lock abandoned). Exit 1 when the lock was not free.
#include "../../setup/seatLock.h"
#include "../../setup/setupWindows.h"

namespace {

const DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);

}  // namespace

extern "C" void holderMain() {
    HANDLE lock = CreateMutexW(nullptr, 0, kSeatLock);
    if (lock == nullptr || WaitForSingleObject(lock, 0) == WAIT_TIMEOUT)
        ExitProcess(1);
    DWORD count;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &count, nullptr);
    char byte;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) && count == 1) {
    }
    ExitProcess(0);
}
