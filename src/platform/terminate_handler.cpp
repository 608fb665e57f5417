// What std::terminate calls in the plug-in: abort(). The C++ runtime's default handler does
// the same after printing the pending exception's demangled type to standard error, which a
// game's process does not show. Defined here, in an object linked into the plug-in itself,
// the runtime's handler and the demangler it brings (about 46 KB) stay out of the link.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    std::abort();
}

}  // namespace __gnu_cxx
