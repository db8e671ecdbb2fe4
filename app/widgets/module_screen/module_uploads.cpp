/*
 * Lets only an existing file through to the API's upload; a folder's path fails the same way as a
 * missing one.
 */
#include "widgets/module_screen/module_uploads.h"

#include "core/failures.h"
#include "services/api_service.h"

#include <QFileInfo>

QCoro::Task<QString> ModuleUploads::localImage(ApiService& api, QString path)
{
    if (!QFileInfo(path).isFile()) {
        throw Failure(QStringLiteral("文件不存在: ") + path);
    }
    co_return co_await api.ensureRemoteImage(std::move(path));
}
