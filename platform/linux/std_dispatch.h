// The standard dispatch implementation: IDispatch of a dual interface served from its type
// information, so an object only forwards its GetIDsOfNames and Invoke here.
#pragma once

#include "platform/linux/typeinfo.h"

extern "C" {
// Names are matched without regard to case; rgszNames[1..] are parameter names of the member.
// DISP_E_UNKNOWNNAME (with DISPID_UNKNOWN for each unknown name) when any is unknown.
HVN_PLATFORM_API HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, OLECHAR** rgszNames, UINT cNames, DISPID* rgdispid);
// Calls the member through the interface's function table of _this, after converting the
// arguments (reverse order in DISPPARAMS) to the declared types. A member that fails gives
// DISP_E_EXCEPTION with *pexcepinfo filled from the thread's error object, when the object
// supports error information for the interface, and scode the member's status.
HVN_PLATFORM_API HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags,
                                    DISPPARAMS* pparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);
}
