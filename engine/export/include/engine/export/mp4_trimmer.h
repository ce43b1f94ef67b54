#pragma once
// Cuts an MP4 camera file between two times without re-encoding: the
// source's own H.264 frames and AAC packets are copied byte for byte into a
// new moov-first file, with the source's timecode (advanced to the first kept
// frame), user data and video tables. The cut is made on key frames: the
// output starts at the last key frame at or before the start (the first key
// frame when none comes before it) and ends just before the second key frame
// at or after the end. A video track without a sync-sample table has every
// frame as a key frame. Only the first sound track is kept: from the packet at
// or before the first kept picture (its edit skips the difference, so the two
// start together) to the packet at the last kept picture's time.
//
// The header block is reserved ahead of the data from three measuring passes
// (a base, one more video entry, one more sound entry) and the kept entry
// counts, with 1 KiB to spare; a movie atom whose chunk tables outgrow that
// room is measured and the data moved back behind it, so an estimate that
// falls short (it is priced from three small passes) does not fail a cut
// that can be written. Samples go out in
// half-second groups, pictures first.
//
// The output is written under a temporary name in its folder and renamed on
// success; a failure leaves neither. Arguments and the input are checked
// before anything is created, and an output that is the input itself (same
// device and inode) is refused.
#include <string>
#include <vector>

// args: the routine's name, the input path, the start and end in seconds
// (either order), the output path. 0 success; 1 bad arguments, an input path
// without ".mp4", an output that is the input, inconsistent source tables;
// 65536 + n a failure of the atom library while reading (65538: no usable
// sound track); 131072 + n while writing or moving the output into place
// (131075 when a measuring pass does not grow, 131073 when the header does
// not fit its room).
int MP4TrimmerCGIBin(const std::vector<std::string>& args);
