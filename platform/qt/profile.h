// The registry profile: QSettings in INI format under the user's config
// folder, organisation "Zemrak", with the system's section and key names.
#pragma once

#include <string>

int profile_get_int(const char* section, const char* key, int def);
std::string profile_get_string(const char* section, const char* key, const std::string& def = {});
bool profile_write_int(const char* section, const char* key, int value);
bool profile_write_string(const char* section, const char* key, const std::string& value);
// Forces pending writes to disk.
void profile_sync();
