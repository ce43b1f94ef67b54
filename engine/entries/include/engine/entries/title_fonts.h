#pragma once
// Where title fonts come from. Styles name a font by a file path; stored
// documents carry the Windows font folder ("C:/Windows/Fonts/") and its
// arial.ttf, arialbd.ttf and ariblk.ttf, and templates name fonts
// ("Arial-Black", "Arial-BoldMT") that the font-name table turns into such
// paths. On this system those files resolve through fontconfig's metric
// aliases (Liberation Sans for Arial). Font names and paths are outside
// input: a path is opened only when it is a regular file inside the system
// font folders, the program's "fonts" folder or a registered template
// folder; a bare name goes through the table or fontconfig; anything else
// gets the default font and one warning. Thread-safe.
#include <map>
#include <string>

// "C:/Windows/Fonts/".
const std::string& titleFontFolder();
// The default font of a new style: the font folder's "arial.ttf".
std::string trDefaultTitleFontFile();
// The table of template font names, filled once during static
// initialisation and only read afterwards.
std::map<std::string, std::string> initTitleFontFileTable();
extern const std::map<std::string, std::string> TitleFontFileTable;
// Exact, case-sensitive look-up of a font name; false when it is not a key.
bool lookupTitleFontFile(const std::string& name, std::string* path);

// The file to open for a style's font path (empty when no font is found at
// all). Results are remembered per path.
std::string resolveTitleFontFile(const std::string& stored);
// Lets fonts inside the folder (a template package) be opened by path.
void addTitleFontFolder(const std::string& folder);
