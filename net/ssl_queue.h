#pragma once
// OpenSSL's per-thread error queue as the TLS transport uses it. The queue
// is emptied before every call whose outcome is read with SSL_get_error,
// since a stale entry would turn a plain "try again" into a failure.

class ErrorInfo;

// Empties the queue.
void SslClearQueue();

// After a step whose result is not tested: an entry in the queue is a
// failure, recorded in e with the step text (traced at ssl >= 1) and the
// queue emptied; false then. Success is traced at ssl >= 2.
bool SslQueueTest(const char* step, ErrorInfo* e);

// After a step whose result is tested: a result other than 1 is a failure,
// recorded as above (with "failed" when the queue is empty).
bool SslResultTest(int result, const char* step, ErrorInfo* e);

// The text of the oldest queued error ("" when there is none), without
// removing it. size is the capacity of out with its NUL.
void SslQueueText(char* out, int size);

// Whether the oldest queued error says the peer closed the connection in
// the middle of a TLS record or exchange, without a close notification.
bool SslQueueHoldsUnexpectedEof();
