#pragma once
// Reads the progress bar curl draws on standard error ("--progress-bar")
// during a download or upload. The text holds every percentage drawn so far;
// the last one counts. Pure; any thread.

#include <QStringView>

#include <optional>

namespace CurlProgressParser {

// The last "N%", "N.N%" or "N,N%" (one to three digits, one decimal) as a
// fraction clamped to 0...1; nothing when the text holds no percentage.
std::optional<double> percent(QStringView in);

} // namespace CurlProgressParser
