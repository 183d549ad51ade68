#include "http/heap.h"

// Any C library header tells which library this is.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void give_back_free_memory()
{
#ifdef __GLIBC__
    // glibc returns only the top of its heap by itself, and only above a
    // threshold that grows with the largest blocks freed.
    malloc_trim(0);
#endif
}
