// Why a file could not be written, in the operator's words, where the cause
// lies with the disk or the rights and the operator can act on it: the
// space or the quota used up, the size limit met, no right to write, a
// read-only disk, a disk that failed.  The post and the DNC receiver word
// their write failures with it.
#pragma once

#include <cerrno>

// The words (UTF-8) for the error number of a failed write; null for any
// other cause, which each caller words for what it was writing to.
inline const char* disk_write_cause(int err) {
    switch (err) {
    case ENOSPC: return "磁碟空間不足";
    case EDQUOT: return "超過磁碟配額";
    case EFBIG: return "檔案超過大小限制";
    case EACCES:
    case EPERM: return "沒有寫入的權限";
    case EROFS: return "磁碟是唯讀的";
    case EIO: return "磁碟讀寫錯誤";
    default: return nullptr;
    }
}
