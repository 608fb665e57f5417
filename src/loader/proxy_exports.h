// The generated export stubs of one proxy build (proxy_stubs.cmake writes them from the
// committed export list). Every exported stub jumps through its slot; a slot holds the real
// export once resolved, else the export's stand-in, which returns the listed failure value and
// pops the listed argument bytes. Slots start at the stand-ins, so no stub ever jumps to 0.
#pragma once

#include <cstdint>

extern "C" {

struct ProxyExport {
    uint32_t ordinal;
    const char* name;  // NULL: resolved by ordinal
    void** slot;       // what the stub jumps through
    void* standIn;     // the stand-in of this export
};

extern const ProxyExport aa_proxy_exports[];
extern const uint32_t aa_proxy_export_count;
}
