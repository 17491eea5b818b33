// Folders: those below a folder, for a search of a whole tree, and the
// making of the folders an output goes into.
//
// A folder path is empty (the current folder) or ends in a separator, as a
// file spec's directory part does ('/'; on Windows also '\\' or a drive's
// ':').
#pragma once

#include "platform/directory_search.h"

struct FolderSearch {
    void* handle;   // the open directory stream or search handle
};

enum class FolderStep { found, none, failed };

// Starts listing the folders directly in folder. False when it can't be
// listed (it is gone, or may not be read); nothing is left open then.
bool startFolderSearch(const char* folder, FolderSearch& search);

// The next folder found, its bare name in entry.name: found, none at the
// end, failed on a read error. Folders whose name begins with a dot, and
// symbolic links to folders, are left out: a search of a tree does not
// enter them. On Windows folders marked hidden or system are left out as
// well, as such files are; a junction is listed like a folder.
FolderStep nextFolder(FolderSearch& search, FoundEntry& entry);

void endFolderSearch(FolderSearch& search);

// Makes the folder path (with or without a separator at its end) and every
// missing folder above it, each with the permissions a new folder gets (on
// POSIX 0777 less the umask). True when path is a folder afterwards, also
// when it was one before; false when something that is no folder stands
// in the way or a folder can't be made.
bool makeFolders(const char* path);
