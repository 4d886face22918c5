#pragma once
// Thread pools whose tasks hand their results back to the UI thread. A result still queued
// for the UI thread when the application object goes is destroyed under Qt's posted-event
// lock; a continuation's promise cancelled there posts an event and waits for that lock for
// ever. So every such pool is made here, and the host drains them all, with the global one,
// before it destroys the application object.

class QThreadPool;

namespace workerpools {

// A pool that lives as long as the process and is drained at exit.
QThreadPool* create(int maxThreads, int expiryTimeoutMs);

// UI thread, once the event loop has ended: waits for every pool and delivers the events
// queued for the UI thread, again until a pass finds neither running work nor an event
// (a continuation may start more work). False when `timeoutMs` ran out first.
bool drainBeforeExit(int timeoutMs);

}  // namespace workerpools
