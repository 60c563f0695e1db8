/*
 * Maps an errno value to a short Chinese reason, one text for codes that come to the same for the
 * user.
 */
#include "core/RecordFile.h"

#include <cerrno>

namespace pellaro {

QString ioReasonText(int e, const QString &fallback)
{
    switch (e) {
    case ENOSPC:
#ifdef EDQUOT
    // A used-up quota reads as a full disk; not every platform defines this code.
    case EDQUOT:
#endif
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("磁盘或文件夹是只读的");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case EISDIR:
        return QStringLiteral("这是一个文件夹，不是文件");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case EIO:
        return QStringLiteral("读写出错（输入/输出错误）");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被其他程序占用");
    case ENOMEM:
        return QStringLiteral("内存不足");
    default:
        // Only codes not listed above, 0 included, use the fallback text.
        return fallback.isEmpty() ? QStringLiteral("未知错误") : QStringLiteral("系统错误（%1）").arg(fallback);
    }
}

} // namespace pellaro
