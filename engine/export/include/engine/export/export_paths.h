#pragma once
// Where export jobs may write (checkOutputsAreConfined, export_job.h): the
// suite's data folder (exports, the media cache, share transcodes, music and
// firmware downloads), the user's pictures and videos folders, the offload
// folder of the settings, the media folders the media library watches, and
// the temporary folder. Read afresh on each call.
#include <cstdio>
#include <string>
#include <vector>

std::vector<std::string> defaultExportWriteRoots();

struct stat;

// The real path of a folder as opened now (links resolved through its
// descriptor), with its identity in *st; empty when it cannot be opened as a folder.
std::string openedFolderPath(const std::string& folder, struct stat* st);
// What the confinement check saw of an output's folder (the folder as the job
// names it); called by checkOutputsAreConfined. Thread-safe.
void rememberCheckedExportFolder(const std::string& folder, const struct stat& st);

// Every output of an export is a new file made where the check looked: the
// folder is opened again and must be the one the check saw (device and
// inode), and the file is made in it with openat(O_CREAT | O_EXCL |
// O_NOFOLLOW), so a link or file put in place between check and open is
// neither followed nor replaced. A folder never checked is taken as it is now.
// The descriptor (write only, close on exec), or -1 with errno: EEXIST when
// the name is taken, ESTALE when the folder is no longer the checked one.
int openExportOutput(const std::string& path, unsigned mode = 0666);
// The same output as a stdio stream for writing; null with errno on failure.
std::FILE* openExportOutputStream(const std::string& path);
