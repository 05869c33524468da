#pragma once
#include <string>
#include <string_view>

#include "ondrel/presets/file_io.h"
#include "ondrel/presets/store_job.h"

namespace ondrel::presets {

// Writes text into the file `name` in the folder `dir_fd` itself (the exchange's chosen file),
// creating it when missing: a link is followed, and the file keeps its mode, owner and links. The
// old text is read first (so the file must be readable, and at most a library's size), and nothing
// changes until a whole copy of it is flushed beside the file (at the end of its links) as
// "NAME.before-export" (or "-2", … when taken): written under a private hidden name, it takes that
// name only once whole, so a file under that name always holds the old text whole. Where no copy
// can be kept (no room, a folder that cannot be written, every name taken), the export is refused
// and the file left as it was. Room for the text is taken before the old text is overwritten
// (where the file system cannot take it ahead, the free space is checked instead), the file is
// shortened only after the whole text is in (a length is checked by the file's size, not by the
// call's answer), and the text is flushed and read back; then the copy is removed, and its folder
// flushed, before success.
// When a write, the shortening, the flush or the read-back fails, the old text is put back with its
// length and read back; where writing it fails (copy-on-write file systems need room for it), the
// copy is renamed over the file, which parts it from its other hard links (they keep the damaged
// text, as the message says); where the file does not then hold exactly the old text, or the rename
// fails, the copy stays under its own name and the message names it (by its name and where it is, in
// words). A crash part-way leaves the copy beside the file, or, while the copy is written, a hidden
// ".NAME.<hex>.before-export" beside an unchanged file, which the next export to the file removes
// once no export holds it. Only regular files are written; a file made
// here, also one made at the end of a dangling link, needs no copy and is removed again when
// writing fails. Failures are "<shown>: <cause>". `fault` is asked before each piece of the new
// text (the copy is in place by then), and once all the text is written, before the flush;
// `copy_fault` before each piece of the copy.
[[nodiscard]] Status write_in_place_at(int dir_fd, const std::string& name, std::string_view text,
                                       std::string_view shown, const WriteFault& fault = {},
                                       const WriteFault& copy_fault = {});

// The same export in steps, an item of work at a time: a piece of the old text read, of the copy
// written, of the new text written or read back, or one call that may wait for the disk (the
// copy's flush and name, the room taken, the length, the flush). Stopped (cancelled or destroyed)
// before it ends, it leaves the chosen file as it was: the old text put back, or the copy kept and
// named as above. The outcome is write_in_place_at's.
BoxedJob<Status> write_in_place_job(int dir_fd, std::string name, std::string text, std::string shown,
                                    WriteFault fault = {}, WriteFault copy_fault = {});

}  // namespace ondrel::presets
