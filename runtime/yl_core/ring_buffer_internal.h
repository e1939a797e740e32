// Ring buffer steps the event queue shares with the plain functions.
#pragma once

#include "yl_core/ring_buffer.h"

// The head record's type; -1 when empty.
int ringBuffer_peek(const YlRingBuffer* ring);
// Appends a record and copies the payload in (when `payload` is not null),
// growing the block by capacity + max(capacity, 4 x size) in 32-bit arithmetic
// when it is full. Stops with "Couldn't allocate space in the event buffer"
// when that is still not enough.
void* ringBuffer_addGrowing(YlRingBuffer* ring, int16_t type, const void* payload, uint32_t payloadSize);
