#pragma once
// The question about a server whose host key is not saved: host, port, key
// type and fingerprint, answered with Accept (save the key and go on),
// Connect Once (go on without saving it) or Cancel. "Copy Fingerprint" puts
// the fingerprint on the clipboard and asks again. Main thread only.

#include "app/platform/AlertPresenter.h"

#include "core/remote/SFTPServer.h"
#include "core/ssh/HostKeyCheck.h"

namespace HostKeyPrompt {

enum class Answer { accept, connectOnce, cancel };

// The alert for the key; its buttons are Accept, Connect Once, Cancel and
// Copy Fingerprint, in this order.
Alert unknownHostKeyAlert(const SFTPServer& server, const ScannedHostKey& key);

Answer confirmUnknownHostKey(const AlertPresenter& presenter, const SFTPServer& server, const ScannedHostKey& key);

} // namespace HostKeyPrompt
