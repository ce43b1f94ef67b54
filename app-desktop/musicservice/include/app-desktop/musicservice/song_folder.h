#pragma once
// Where a song's unpacked package lives ("<appData>/Music/<package name>") and
// whether that folder holds a whole song.
#include <string>

// The folder for a package URL: its last segment with the first ".zip" cut
// out. Empty (and logged) when there is no ".zip" or what is left is not one
// safe folder name, so no song folder lies outside "Music".
std::string GetLocalSongDirFromSongZipURL(const std::string& packageURL);

// One or two json files, and as many mp3 as dat files (at least one of each).
bool LocalSongIsComplete(const std::string& packageURL);
