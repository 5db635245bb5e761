/*
 * Holds the built-in commands as one table and two short lists that pick from it. The table
 * carries everything known about a command, while the short lists carry only identifiers, so a
 * caller finds the title or argument of a suggested command by looking up its identifier in all().
 * Each identifier in the short lists therefore needs a row in the table. What a command does is
 * not decided here; a row only describes it.
 */
#include "BuiltinCommands.h"

using namespace Qt::StringLiterals;

namespace BuiltinCommands {

namespace {

// Each row fills a CommandDescriptor by position: identifier, title, subtitle, aliases, argument,
// usage, whether it needs a selection, and danger level. Title and subtitle have the same type, so
// swapping them still compiles. No alias stands in two rows, though one may begin another, as
// "open" does "open with".
QList<CommandDescriptor> builtinCommandTable()
{
    using A = CommandArgument;
    using D = DangerLevel;
    // Stands in the usage position of the rows that take no argument. The rows that do take one
    // each have a usage line, so a new row with an argument needs its own.
    const std::optional<QString> noUsage;
    // Square brackets in a usage line mark an optional argument and have to agree with the flag
    // beside it: "go" uses path(true) and shows its path bare, while "copy to" uses path(false)
    // and shows it in brackets. The danger level rates the change to existing items: copying and
    // compressing are none, moving and creating a folder are reversible, and moving to the Trash
    // is destructive.
    return {
        {CommandID::ruduzovaOpen, u"Open Ruduzova"_s, u"Show the full explorer window"_s,
         {u"ruduzova"_s, u"open explorer"_s, u"탐색기"_s}, A::none(), noUsage, false, D::none},
        {CommandID::ruduzovaOpenSplit, u"Open Split Ruduzova"_s, u"Ruduzova with left and right panes"_s,
         {u"split"_s, u"dual"_s, u"분할"_s}, A::none(), noUsage, false, D::none},
        {CommandID::ruduzovaToggleOrientation, u"Toggle Split Orientation"_s,
         u"Switch between left/right and top/bottom panes"_s,
         {u"toggle orientation"_s, u"orientation"_s, u"rotate"_s, u"방향 전환"_s}, A::none(), noUsage, false,
         D::none},
        {CommandID::ruduzovaNewWindow, u"New Ruduzova Window"_s, u"Open another independent explorer window"_s,
         {u"new window"_s, u"window"_s, u"새 창"_s}, A::none(), noUsage, false, D::none},
        {CommandID::folderOpenDownloads, u"Open Downloads"_s, u"~/Downloads"_s,
         {u"downloads"_s, u"dl"_s, u"다운로드"_s}, A::none(), noUsage, false, D::none},
        {CommandID::navigationGo, u"Go to Folder"_s, u"Open a path in the explorer"_s,
         {u"go"_s, u"cd"_s, u"이동"_s}, A::path(true), u"> go /path/to/folder"_s, false, D::none},
        {CommandID::folderNew, u"New Folder"_s, u"Create a folder in the active explorer pane"_s,
         {u"new folder"_s, u"mkdir"_s, u"새 폴더"_s}, A::text(false), u"> new folder [name]"_s, false,
         D::reversible},
        {CommandID::fileOpen, u"Open"_s, u"Open with the default app"_s, {u"open"_s, u"열기"_s}, A::none(),
         noUsage, true, D::none},
        {CommandID::fileOpenWith, u"Open With…"_s, u"Choose the app to open the selected items"_s,
         {u"open with"_s, u"다른 앱으로 열기"_s}, A::none(), noUsage, true, D::none},
        {CommandID::fileReveal, u"Show in File Manager"_s, u"Show the selected items in the file manager"_s,
         {u"reveal"_s, u"finder"_s, u"show in finder"_s, u"finder에서 보기"_s}, A::none(), noUsage, true,
         D::none},
        {CommandID::fileCopyPath, u"Copy Path"_s, u"Copy the full path of the selected items"_s,
         {u"copy path"_s, u"path"_s, u"경로 복사"_s}, A::none(), noUsage, true, D::none},
        {CommandID::fileCopyTo, u"Copy to Folder…"_s, u"Copy the selected items to another folder"_s,
         {u"copy to"_s, u"폴더로 복사"_s}, A::path(false), u"> copy to [/path/to/folder]"_s, true, D::none},
        {CommandID::fileMoveTo, u"Move to Folder…"_s, u"Move the selected items to another folder"_s,
         {u"move to"_s, u"move"_s, u"폴더로 이동"_s}, A::path(false), u"> move to [/path/to/folder]"_s, true,
         D::reversible},
        {CommandID::fileCompress, u"Compress"_s, u"Make a zip archive next to the selected items"_s,
         {u"compress"_s, u"zip"_s, u"압축"_s}, A::none(), noUsage, true, D::none},
        {CommandID::fileTrash, u"Move to Trash"_s, u"Move the selected items to the Trash"_s,
         {u"trash"_s, u"delete"_s, u"휴지통"_s, u"삭제"_s}, A::none(), noUsage, true, D::destructive},
        {CommandID::workspaceCompare, u"Compare Folders"_s, u"Compare the two explorer panes and copy what is missing"_s,
         {u"compare"_s, u"diff"_s, u"비교"_s}, A::none(), noUsage, false, D::none},
        {CommandID::settingsOpen, u"Settings"_s, u"Shortcuts, index and permissions"_s,
         {u"settings"_s, u"preferences"_s, u"prefs"_s, u"설정"_s}, A::none(), noUsage, false, D::none},
        {CommandID::toolsFindDuplicates, u"Find Duplicates"_s, u"Find files with identical content"_s,
         {u"duplicates"_s, u"dupes"_s, u"중복"_s}, A::none(), noUsage, false, D::none},
        {CommandID::serverConnect, u"Connect to Server"_s, u"Mount an SMB, AFP or NFS share"_s,
         {u"connect"_s, u"smb"_s, u"nas"_s, u"서버 연결"_s}, A::none(), noUsage, false, D::none},
        {CommandID::workspaceManage, u"Workspaces"_s, u"Open or save a window layout with its tabs"_s,
         {u"workspace"_s, u"workspaces"_s, u"작업 공간"_s}, A::none(), noUsage, false, D::none},
        {CommandID::toolsOrganize, u"Organize Rules"_s, u"Move, copy or trash matching files automatically"_s,
         {u"organize"_s, u"rules"_s, u"정리"_s}, A::none(), noUsage, false, D::none},
        {CommandID::toolsFolderSync, u"Folder Sync"_s, u"Keep a folder's copy on another disk or a NAS up to date"_s,
         {u"sync"_s, u"mirror"_s, u"동기화"_s}, A::none(), noUsage, false, D::none},
        {CommandID::toolsBackup, u"Backup"_s, u"Dated copies of folders on another disk or a NAS"_s,
         {u"backup"_s, u"snapshot"_s, u"백업"_s}, A::none(), noUsage, false, D::none},
        {CommandID::toolsDeploy, u"Deploy Recipes"_s, u"Build, sync a folder to a server and run a command there"_s,
         {u"deploy"_s, u"배포"_s}, A::none(), noUsage, false, D::none},
        {CommandID::serverSftp, u"SFTP"_s, u"Browse a server over SSH"_s, {u"sftp"_s, u"ssh"_s}, A::none(),
         noUsage, false, D::none},
        {CommandID::shelfToggle, u"File Drawer"_s, u"Collect files to drop somewhere later"_s,
         {u"drawer"_s, u"shelf"_s, u"서랍"_s}, A::none(), noUsage, false, D::none},
        {CommandID::historyClear, u"Clear Recent Searches"_s, u"Forget the Quick Bar search history"_s,
         {u"clear history"_s, u"history"_s, u"기록 지우기"_s}, A::none(), noUsage, false, D::none},
    };
}

} // namespace

// The reference stays valid until the program exits, so callers may hold on to it or to a row
// inside it.
const QList<CommandDescriptor>& all()
{
    // Building the table copies the CommandID constants, which are themselves initialised at
    // program start. The first call therefore belongs after that: one made from another static
    // object's constructor could copy identifiers that are still empty, and the list is never
    // built again.
    static const QList<CommandDescriptor> commands = builtinCommandTable();
    return commands;
}

// Identifiers only, in the order listed. None of these four needs a selection or an argument, so
// each can be run from the home list as it stands.
const QList<CommandID>& quickBarDefaultCommands()
{
    static const QList<CommandID> ids{CommandID::ruduzovaOpen, CommandID::ruduzovaOpenSplit,
                                      CommandID::folderOpenDownloads, CommandID::settingsOpen};
    return ids;
}

// Holds the eight commands whose rows require a selection, in table order, with the command that
// opens the explorer put in third place. That one does not require a selection, so this list
// cannot be derived by filtering the table on that flag. A new command for selected items has to
// be added both here and in the table.
const QList<CommandID>& selectionActionCommands()
{
    static const QList<CommandID> ids{CommandID::fileOpen,   CommandID::fileOpenWith, CommandID::ruduzovaOpen,
                                      CommandID::fileReveal, CommandID::fileCopyPath, CommandID::fileCopyTo,
                                      CommandID::fileMoveTo, CommandID::fileCompress, CommandID::fileTrash};
    return ids;
}

} // namespace BuiltinCommands
