// The patch routine as the host enters it: the target of the jump written over the host's
// entry routine. It runs the display patches and leaves by one of two exits (entry_exits.S).
#pragma once

extern "C" {

// Entered by the host's near call to its entry routine (by way of the jump), never called
// from C++. See entry_exits.S for the register and stack contract. Its body is
// PatchAndChooseExit (patch_routine.h), whose result chooses the exit.
void ApplyDisplayPatches();
}
