// The generated export stubs of one proxy build (proxy_stubs.cmake writes them from the
// committed export list). Every exported stub jumps through its slot; a slot holds the real
// export once resolved, else the export's stand-in, which returns the listed failure value and
// pops the listed argument bytes. Slots start at the stand-ins, so no stub ever jumps to 0.
// When a next DLL is chained, a slot holds the export's chain entry instead (next_chain.h).
#pragma once

#include <cstdint>

extern "C" {

// Where a chained export goes: the next DLL's export, and what the slot held before chaining
// (the system DLL's export or the stand-in) for a call the next DLL makes back into the loader.
struct ChainRoute {
    void* next;
    void* system;
};

struct ProxyExport {
    uint32_t ordinal;
    const char* name;  // NULL: resolved by ordinal
    void** slot;       // what the stub jumps through
    void* standIn;     // the stand-in of this export
    void* chainEntry;  // pushes route and enters aa_chain_call (chain_call.S)
    ChainRoute* route;
};

extern const ProxyExport aa_proxy_exports[];
extern const uint32_t aa_proxy_export_count;
}
