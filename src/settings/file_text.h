// A settings file's bytes turned into the text the parser reads: what a Windows text-mode
// read gives, with files saved as UTF-16LE ("Unicode" in Notepad) read as the same text.
#pragma once

#include <string>
#include <string_view>

namespace aa {

// - Bytes that begin with the UTF-16LE byte-order mark (FF FE) are UTF-16LE: they become
//   UTF-8, the mark itself included (as EF BB BF). An unpaired surrogate becomes U+FFFD;
//   an odd last byte is dropped.
// - Then as a text-mode read: the text ends before its first 1A (Ctrl-Z), and the CR of each
//   CR LF pair is dropped.
std::string FileText(std::string_view bytes);

// UTF-16LE units (whole pairs of bytes) as UTF-8; a lone surrogate gives U+FFFD.
std::string Utf8FromUtf16(std::string_view bytes);

}  // namespace aa
