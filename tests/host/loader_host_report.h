/* What a test host that a plug-in loader serves reports besides the host's own output: the
   plug-ins in the process (loaded before main by the loader, as the host no longer loads them
   itself) and the results of its calls into the proxied DLL next to the same calls made
   straight into the real system DLL. Windows only, C. */
#pragma once

/* Prints plugin_<i>=<path below the executable's folder> in load order, then the proxy call
   keys of this variant's import (HOST_PROXY_IMPORT). */
void host_loader_report(void);
