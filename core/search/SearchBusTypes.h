#pragma once
// What the search service and its client send over the bus besides D-Bus's
// own types. Paths travel as byte arrays ("ay"), since names on disk need not
// be UTF-8 and a D-Bus string must be; a list of paths is "aay". Both sides
// register the list type once before they call or serve.

#include <QByteArrayList>
#include <QDBusMetaType>

namespace SearchBusTypes {

inline void registerTypes()
{
    qDBusRegisterMetaType<QByteArrayList>();
}

} // namespace SearchBusTypes
