// The class objects of Keys and Keys2.
#pragma once

#include "component/hvnkeys.h"

HRESULT GetKeysClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
