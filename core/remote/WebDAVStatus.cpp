/*
 * Turns an HTTP status into a sentence for the user, through a switch whose unlisted numbers end
 * in a general text that names the number. It does not test for success, so 200 would be reported
 * as an error too; call it for failures only.
 */
#include "WebDAVStatus.h"

#include "RemoteName.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

namespace WebDAVStatus {

QString message(int status)
{
    switch (status) {
    case 401: return Localizer::lookup(u"The user name or password was not accepted."_s);
    case 403:
    case 405: return Localizer::lookup(u"The server does not allow this here."_s);
    case 404: return Localizer::lookup(u"The file is not on the server."_s);
    case 409: return Localizer::lookup(u"The folder it goes into is not on the server."_s);
    // A failed precondition takes its text from RemoteName instead of a literal here.
    case 412: return RemoteName::takenOnServer();
    case 423: return Localizer::lookup(u"The item is locked on the server."_s);
    case 507: return Localizer::lookup(u"The server is out of space."_s);
    default: break;
    }
    return localizedFormat(u"The server answered with error %ld."_s, {QVariant::fromValue(qint64(status))});
}

} // namespace WebDAVStatus
