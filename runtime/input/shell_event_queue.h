// The one event queue the platform layer fills and the engine drains each
// frame, shared by every owner through a count of openers: the first opener
// creates it, the last closer destroys it. Main thread only.
#pragma once

#include <cstdint>

#include "yl_core/event_queue.h"

// The shared queue; null while nobody has it open.
extern yorla::EventQueue* shell_eventQueueInstance;
// Openers minus closers; may go below 0 when closers outnumber openers.
extern int32_t shell_initCounter;

// Counts one opener. Without a queue, creates it on `allocator` (null: the
// default allocator), which then serves its storage and releases it.
void shell_open(YlAllocator* allocator);
// Counts one closer. The closer that brings the count to 0 or below destroys
// the queue, discarding the events it still holds.
void shell_shut();
yorla::EventQueue* shell_eventQueue();
