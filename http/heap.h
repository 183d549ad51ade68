// Handing freed memory back to the system. The allocator keeps what a
// large response freed for reuse, which for a process that runs for days
// means holding the peak of its worst response for ever.
#pragma once

// Returns the memory that is free in the allocator to the system.
void give_back_free_memory();
