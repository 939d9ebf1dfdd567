// The module's version information (resource VERSION 1): one "name=value" line per entry.
#pragma once

extern const char kKeysVersionInfo[];
