/*
 * Builds the account from the "email" member of a JSON object.
 */
#include "models/cloud_user.h"

CloudUser CloudUser::fromJson(const Json& map) { return CloudUser{json::textOr(map, "email")}; }
