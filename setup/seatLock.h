// The seat lock: the named mutex a run of the setup holds while it changes
// the seat, so that a second run, from any session, finds it held and leaves
// the seat alone. A run that ends, however it ends, lets it go.
#pragma once

const wchar_t kSeatLock[] = L"Global\\Veskard.Setup";
