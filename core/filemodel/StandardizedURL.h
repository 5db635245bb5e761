#pragma once
// The standardized form of a local file URL: "." and ".." resolved, repeated
// and trailing slashes dropped ("/" stays "/"), no link resolved, letter case
// kept. Folders and items are compared through this form as exact text.
// Paths keep the lossless form of LocalURL (stray bytes as lone surrogates).

#include <QString>
#include <QUrl>

namespace StandardizedURL {

// The standardized path of a local file URL; empty for any other URL.
QString path(const QUrl& url);
// The standardized file URL (the URL itself when it is not a local file).
QUrl url(const QUrl& url);

} // namespace StandardizedURL
