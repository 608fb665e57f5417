// The replacement for the host's two item call sites, written in x86 assembly
// (scaled_item_call.S). Neither is called from C++; their addresses are written into the host.
#pragma once

extern "C" {
// Host calling convention: ecx = item object, five stack arguments (a4 a float scale),
// removes 20 bytes. See the register contract in scaled_item_call.S.
void ScaledItemCall();
// Stands in for the first instructions of the host routine that holds the continuation point
// and jumps to DisplayMetrics.ContinuationAddress. Entered only from ScaledItemCall.
void ReplacementPrologue();
}
