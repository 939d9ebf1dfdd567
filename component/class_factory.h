// The class object of Keys.
#pragma once

#include "component/hvnkeys.h"

HRESULT GetKeysClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
