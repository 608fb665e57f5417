// What the C++ library's own checks throw in the plug-in: a std::bad_alloc for every one of
// them. The library's versions build the standard exception classes from a message, and that
// unit brings both std::string instantiations and std::random_device (about 100 KB), which
// --gc-sections cannot drop because their unwind entries keep them. Every handler of the
// plug-in catches everything, so the type of the exception is never looked at; what counts is
// that the error still unwinds to that handler, never an abort. Defined here, in an object
// linked into the plug-in itself, the library's unit stays out of the link: these are all the
// functions it defines.
#include <bits/functexcept.h>

#include <new>

namespace std {
namespace {

[[noreturn]] void Throw()
{
    throw bad_alloc();
}

}  // namespace

void __throw_bad_exception()
{
    Throw();
}
void __throw_bad_alloc()
{
    Throw();
}
void __throw_bad_array_new_length()
{
    Throw();
}
void __throw_bad_cast()
{
    Throw();
}
void __throw_bad_typeid()
{
    Throw();
}
void __throw_logic_error(const char*)
{
    Throw();
}
void __throw_domain_error(const char*)
{
    Throw();
}
void __throw_invalid_argument(const char*)
{
    Throw();
}
void __throw_length_error(const char*)
{
    Throw();
}
void __throw_out_of_range(const char*)
{
    Throw();
}
void __throw_out_of_range_fmt(const char*, ...)
{
    Throw();
}
void __throw_runtime_error(const char*)
{
    Throw();
}
void __throw_range_error(const char*)
{
    Throw();
}
void __throw_overflow_error(const char*)
{
    Throw();
}
void __throw_underflow_error(const char*)
{
    Throw();
}

}  // namespace std
