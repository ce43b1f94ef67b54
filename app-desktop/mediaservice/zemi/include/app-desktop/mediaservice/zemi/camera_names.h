#pragma once
// What a camera file's name says about the recording it belongs to. No state; any thread.
#include <string>

// The file name of a recording's first chapter when name (a file name, no folder) is one of
// its later chapters, else empty: "KX" + chapter + number gives "KAVX" + number, "KY", "KH"
// or "KM" + a chapter other than "01" + number gives the same prefix + "01" + number
// (KX020042.MP4 -> KAVX0042.MP4, KH030042.MP4 -> KH010042.MP4). Chapter and number are
// digits, the extension "MP4" in either case; the answer keeps the name's case.
std::string firstChapterName(const std::string& name);
