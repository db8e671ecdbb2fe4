/*
 * Reads the update answer member by member, so an absent "update_available", the text "true" or
 * the number 1 all leave updateAvailable false.
 */
#include "models/app_update_info.h"

AppUpdateInfo AppUpdateInfo::fromJson(const Json& map)
{
    AppUpdateInfo info;
    const Json* available = json::member(map, "update_available");
    info.updateAvailable = available && available->is_boolean() && available->get<bool>();
    info.latest = json::textOr(map, "latest");
    info.current = json::optionalText(map, "current");
    info.url = json::textOr(map, "url");
    info.notes = json::textOr(map, "notes");
    return info;
}
