// Counts the heap allocations made while the module runs. The test
// executables replace malloc and its kin, which libstdc++'s operator new
// calls too, so every allocation in the process passes here; it counts when
// the module is running and the stand-in host is not working on its behalf.
#pragma once

namespace allocations {

// Whether allocations are counted at all: under AddressSanitizer malloc is
// the sanitizer's, and nothing is counted.
bool counting();

// Allocations counted since the process started.
long long byModule();

// Held by the code that calls into the module for the length of each call.
class ModuleRunning {
public:
    ModuleRunning();
    ~ModuleRunning();
    ModuleRunning(const ModuleRunning&) = delete;
    ModuleRunning& operator=(const ModuleRunning&) = delete;
};

// Held by each stand-in host function: what it allocates is the stand-in's own.
class HostWorking {
public:
    HostWorking();
    ~HostWorking();
    HostWorking(const HostWorking&) = delete;
    HostWorking& operator=(const HostWorking&) = delete;
};

} // namespace allocations
