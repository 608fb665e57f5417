/* A DLL of the test's own, built under the name dinput8.dll: the export tells it from Wine's
   builtin dinput8 in the process that loads it. */
__declspec(dllexport) int AnyAspectProbeMarker(void)
{
    return 1;
}
