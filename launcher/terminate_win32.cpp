// Linked into the shipped exe only, so that test programs still report an uncaught exception.
#include <cstdlib>

// The C++ runtime's own terminate handler prints the type of an uncaught exception, demangled:
// the demangler and the printf it needs were more than half of the exe. The run catches every
// exception, so only a fault in the runtime itself can get here, and ending at once will do.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
