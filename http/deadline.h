// The one deadline a request keeps, lookup to body, and waiting on its
// socket under it.
#pragma once

#include "http/byte_stream.h"
#include "http/socket_layer.h"

// Milliseconds left before the deadline, 0 once it has passed; a part of a
// millisecond still counts as one, so 0 means none.
int ms_left(request_deadline deadline);

// Waits until s has bytes (or its end) to receive, or room to send; a
// signal does not end the wait. 1 when ready, 0 when the deadline passed,
// -1 when the socket failed.
int wait_until(SOCKET s, bool for_sending, request_deadline deadline);
