#pragma once
// Readable gtest output for the WebDAV client's failures and results.

#include "core/remote/WebDAVClient.h"

#include <ostream>

inline void PrintTo(const WebDAVClient::Failure& failure, std::ostream* out)
{
    *out << "Failure{\"" << failure.message.toStdString() << "\", status " << failure.status
         << (failure.cancelled ? ", cancelled" : "") << (failure.fileError ? ", file error" : "") << "}";
}
