#pragma once

#include <QString>

#include <QCoroTask>

class ApiService;

// Uploads of a module screen's inputs. They are local files the user picked, so one that is
// gone fails with "文件不存在: " and its path before anything is sent (the API client
// would take a missing absolute path for a server path where local paths start with "/").
class ModuleUploads {
public:
    static QCoro::Task<QString> localImage(ApiService& api, QString path);
};
