#include "http/heap.h"

// The Windows heap gives large blocks back to the system when they are
// freed, and keeps little else.
void give_back_free_memory() {}
