#pragma once
// Connects the object-store browser's transfers to the operation queue and
// the activity log: progress jobs, the queued local move of downloads, and
// the records of finished runs. Called once at start-up (and by tests).

namespace ObjectStoreQueue {

void install();

} // namespace ObjectStoreQueue
