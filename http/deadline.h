// The one deadline a request keeps, lookup to body, and waiting on its
// socket under it.
#pragma once

#include "http/byte_stream.h"
#include "http/socket_layer.h"

// Milliseconds from now to deadline, rounded up: a part of a millisecond
// counts as a whole one, so a wait that long does not end before the
// deadline. 0 once the deadline has come, and only then.
int ms_between(request_deadline now, request_deadline deadline);

// ms_between the clock's now and deadline.
int ms_left(request_deadline deadline);

// Waits until s has bytes (or its end) to receive, or room to send; a
// signal, or a timer that ends the wait early, does not end it. 1 when
// ready, 0 when the deadline passed, -1 when the socket failed.
int wait_until(SOCKET s, bool for_sending, request_deadline deadline);
