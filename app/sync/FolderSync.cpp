#include "FolderSync.h"

FolderSync& FolderSync::shared()
{
    static FolderSync* service = new FolderSync;
    return *service;
}
