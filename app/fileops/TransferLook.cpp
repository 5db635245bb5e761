/*
 * Looks up the current explorer style in the table at each call.
 */
#include "TransferLook.h"

TransferLook TransferLooks::current()
{
    return of(RuduzovaStyle::currentStyle());
}
