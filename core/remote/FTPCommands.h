#pragma once
// The argument lists, configuration text and addresses for running
// "/usr/bin/curl" against an FTP or FTPS server. Pure functions; any thread.
//
// How a runner uses them: start curl with the argument list (no shell), write
// configText() to its standard input as UTF-8 and close it ("-K -" in every
// list makes curl read it there, so the user name and password never appear
// in the argument list), collect standard output (a listing) and standard
// error (the progress bar, curl's error text), and hand a non-zero exit status
// to CurlFailure::message. Progress runs feed standard error to
// CurlProgressParser::percent.
//
// What a list promises: "-q" comes first, so the user's ~/.curlrc cannot add
// output files, proxies or "insecure" to a run; "--globoff" keeps "{}" and
// "[]" in a host or name from expanding into several addresses. Nothing a
// server or a user names can become a curl option or directive: names travel
// inside percent-encoded addresses or as option values, and the configuration
// text keeps every control character inside its quoted value.

#include "FTPServer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace FTPCommands {

// One line: user = "NAME:PASSWORD" and a line feed; the user is "anonymous"
// when empty. Backslash and double quote are escaped, and CR, LF and TAB are
// written as \r, \n and \t, which curl turns back into those bytes. Nothing
// when the user or password holds a NUL (curl would cut the value there).
std::optional<QString> configText(const QString& user, const QString& password);

// Whether every command line reaches the server as one whole command: a
// line feed or carriage return would end it early and send the rest as
// another command; a NUL would cut it short, so that it reached another item.
bool commandsSendable(const QStringList& commands);

// Whether curl takes `path` inside an FTP address: it refuses every address
// whose path holds a control character (below U+0020: a tab, an escape, a
// line break), percent-encoded or not, so such an item can be neither
// listed, fetched nor sent by its name.
bool addressCarries(QStringView path);

// A value for the configuration text: in double quotes, backslash and
// double quote escaped, CR, LF and TAB written as \r, \n and \t; every other
// byte as it is. The bytes must hold no NUL (curl would cut the value there).
QByteArray configValue(QByteArrayView bytes);

// The options of every transfer: "--ftp-pasv", "--connect-timeout", "15",
// "--globoff", then "--ssl-reqd" for explicit TLS, then "-k" when the site
// trusts any certificate.
QStringList transferOptions(const FTPServer& server);
// The transfer options as lines of a configuration text: each option on a
// line of its own, with its value (configValue) after a blank.
QByteArray transferOptionLines(const FTPServer& server);
// "-q", "-sS", "-K", "-", then the transfer options.
QStringList baseArguments(const FTPServer& server);
// The base list with "--progress-bar" where "-sS" stands; same length.
QStringList progressArguments(const FTPServer& server);

// scheme://host:port/encoded/pieces: "ftps" for implicit TLS, else "ftp";
// empty pieces of the path dropped, each piece percent-encoded (UTF-8,
// upper-case hex; letters, digits and -._~!$&'()*+,=:@ kept); an IPv6 host
// bracketed; the port always written; a folder address ends with "/".
QString url(const FTPServer& server, const QString& path, bool isFolder);

QStringList listArguments(const FTPServer& server, const QString& path);
// A folder's listing and its bare names in one run, under one login: the
// configuration text of two operations, LIST and then NLST ("--list-only")
// of the folder. After each, curl writes to standard output a line feed,
// `mark`, a blank, its exit status for that operation and a line feed; the
// run's arguments are "-q", "-sS", "--fail-early", "-K", "-", so a listing
// that fails ends the run with its own status. Nothing when the user or
// password holds a NUL, or `mark` holds a line break or NUL.
QStringList listWithNamesArguments();
std::optional<QByteArray> listWithNamesConfigText(const FTPServer& server, const QString& password,
                                                  const QString& path, QByteArrayView mark);
QStringList downloadArguments(const FTPServer& server, const QString& path, const QString& to);
// curl's look at the headers of files ("-I": MDTM and SIZE, one login for
// all), which it prints per file as "Last-Modified:" and "Content-Length:"
// lines, each file's followed by a line "<vorel-head N>" (N its number from
// 0, curl's "%{urlnum}"); a file the server refuses prints none.
QStringList headArguments(const FTPServer& server, const QStringList& paths);
// The moment of each file's "Last-Modified:" line in that output (to the
// second), in order; nothing for a file with none or one that does not read.
QList<std::optional<QDateTime>> lastModified(QByteArrayView heads, qsizetype count);
QStringList uploadArguments(const FTPServer& server, const QString& from, const QString& path);
// Sends each raw FTP command line ("MKD /a", "RNFR /a", "RNTO /b", "DELE /f",
// "RMD /d") in order, then acts on the folder. Nothing when a command line
// holds a line feed or carriage return (it would end the command early and
// send the rest as another command) or NUL (the argument would end there, and
// the command reach another item).
std::optional<QStringList> quoteArguments(const FTPServer& server, const QStringList& commands, const QString& path);
// The upload list with each command line sent, in order, once the file has
// arrived ("-Q" "-RNFR …" before the address): a staged upload and its
// rename into place in one run. curl stops at the first command that fails
// and fails the run. Nothing when a command line holds a line feed, carriage
// return or NUL, as for quoteArguments.
std::optional<QStringList> uploadThenQuoteArguments(const FTPServer& server, const QString& from, const QString& path,
                                                    const QStringList& commands);

} // namespace FTPCommands
