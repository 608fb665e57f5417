// Keeps the console window open after a report when the checker was started by dropping a
// file on it in Explorer: the console then belongs to the checker alone and closes with it.
#pragma once

namespace aa::check {

// True when the console is the checker's own (no other process is attached to it, as when
// Explorer started it), standard input is that console, and, under Wine, the console has a
// window (a Unix terminal gives Wine's console none). Always false outside Windows.
bool ConsoleIsOwn();

// When ConsoleIsOwn(): prints "Press any key to close this window." and waits for a key.
// Otherwise returns at once.
void WaitForKeyIfConsoleIsOwn();

// When ConsoleIsOwn(): prints "Press I to install or repair, any other key to close." and
// waits for a key; true for I. Otherwise false at once: nothing is ever installed unasked.
bool AskToInstallIfConsoleIsOwn();

}  // namespace aa::check
