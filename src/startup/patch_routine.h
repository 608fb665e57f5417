// The patch routine: what runs when the host enters its redirected entry routine. It retries
// the two-byte site (for a host that showed it only after the hand-over), applies the display
// patch set (display/display_patches.h) and chooses the exit by the settings.
// ApplyDisplayPatches (entry_exits.S), the target of the jump over the entry routine, calls it
// and takes the exit it chooses.
#pragma once

extern "C" {
// Runs once per entry. Returns 1 when the entry routine's body is to be skipped ("SkipIntro"
// non-zero, the default) and 0 when it is to run. Never throws; by the time it returns the
// settings file and every pattern are released.
int PatchAndChooseExit(void);
}
