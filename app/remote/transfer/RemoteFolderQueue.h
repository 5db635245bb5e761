#pragma once
// Connects the FTP and WebDAV browsers' transfers to the operation queue:
// each download or upload runs as a progress job. Called once at start-up
// (and by tests).

namespace RemoteFolderQueue {

void install();

} // namespace RemoteFolderQueue
