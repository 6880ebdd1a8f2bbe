#pragma once

namespace rilo {

// The RTF character set ("\fcharsetN") of a Windows code page, and back; 0 for what has no
// counterpart (ANSI, or no code page of its own).
int CharsetOfCodePage(int codePage);
int CodePageOfCharset(int charset);

} // namespace rilo
