// Resource ids of corvanta_app.
#pragma once

#define IDI_APP_ICON 101
