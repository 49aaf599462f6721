#include "common/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fennimar {

void tune_allocator() {
#if defined(__GLIBC__)
    // Every refresh builds and drops lists of up to thousands of rows. By default glibc hands
    // the freed top of the heap back to the kernel each time and faults it in again on the next
    // list, which on a virtual machine costs more than reading the rows. A few megabytes of pad
    // keep that memory in place.
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

}  // namespace fennimar
