// What a file offered to Open is, told by its own first bytes: a drawing
// file, a cut-path file (a drawing file whose header points at cut-path
// sections), an older drawing file.  The name's extension decides only
// where the bytes cannot tell: a cut-path file saved without cut paths is a
// drawing file in its bytes, and text has no mark of its own.
#pragma once

#include <string>

// The open types: 0 cut-path file, 1 drawing file, 2 older drawing file,
// 3 text.
enum OpenFileType { OPEN_TYPE_CLF = 0, OPEN_TYPE_WRD = 1, OPEN_TYPE_CPF = 2, OPEN_TYPE_TEXT = 3 };

// The open type of the file at path: by its bytes, else by its extension
// (".CLF", ".WRD", ".CPF", ".TXT", ".CHN", any letter case), else
// `otherwise` (the type the operator chose, or -1).  A file whose bytes
// are of no kind but whose name claims one is given that type, so that its
// reader refuses it with its message.
int open_type_of_file(const std::string& path, int otherwise);
