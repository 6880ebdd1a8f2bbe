#pragma once

// The control's self-registration in the registry store (HKEY_CURRENT_USER\Software\Classes):
//   TypeLib\{library id}\1.0                  @ = "Brenvar ActiveX Control module", with "0\linux"
//                                             (the library's path), FLAGS and HELPDIR
//   Interface\{_DBrenvar and _DBrenvarEvents} @ = the name, TypeLib = {library id}, Version 1.0
//   CLSID\{control}                           @ = "Brenvar Control", InprocServer32 (the path,
//                                             ThreadingModel "Apartment"), ProgID, Control,
//                                             ToolboxBitmap32, MiscStatus\1 = "131473", TypeLib,
//                                             Version, Implemented Categories\{both categories}
//   Brenvar.BrenvarCtrl.1                     @ = "Brenvar Control", CLSID
//   CLSID\{property page}                     @ = "Brenvar Property Page", InprocServer32, ProgID
//   PONDAREL.PondarelPropPage.1               @ = "Brenvar Property Page", CLSID
//   Component Categories\{category}           "409" = its description

#include "callagent/brenvar_api.h"

#include <QString>

namespace rilo {
class TRegistryStore;
}

namespace rilo::callagent {

inline constexpr char kClassesRoot[] = "Software\\Classes\\";

// Writes every key of the control for the library at that absolute path: 0, or the code of
// the step that failed (the type library, the classes, the categories).
TResult RegisterBrenvar(TRegistryStore& store, const QString& libraryPath);
// Removes the type library, interfaces and classes; the categories stay.
TResult UnregisterBrenvar(TRegistryStore& store);

} // namespace rilo::callagent
