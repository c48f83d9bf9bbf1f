// The material cutting-data plug-in: its exports.  The material dialog runs
// in the host's application object; the plug-in makes none.
#include <QApplication>

#include <cstring>
#include <string>

#include "plugins/exports.h"
#include "plugins/mv_export.h"
#include "plugins/sifka/materialdlg.h"
#include "plugins/sifka_selection.h"

MV_EXPORT int DllSifka_GetVersion() { return 0x04000000; }

// Collects editors that have ended; those still open keep running.
MV_EXPORT void DllSifka_Free() { reap_editors(); }

// With a nonzero flag, *code is left untouched.
MV_EXPORT const char* DllSifka_GetLastError(int flag, int* code) {
    if (flag == 0 && code) *code = 0;
    return "";
}

// Returns 0 when the operator confirmed and 1 otherwise, with the record unchanged. The dialog
// needs a running QApplication, so a plain QCoreApplication is refused as well.
MV_EXPORT int DllSifka_Main(SIFKA_SELECTION* selection) {
    if (!selection || !qobject_cast<QApplication*>(QCoreApplication::instance())) return 1;
    // The length is bounded by the field, in case all 260 bytes are used without a terminator.
    const std::string name(selection->name, strnlen(selection->name, sizeof selection->name));
    CMaterialDlg dlg(QApplication::activeWindow(), selection->thickness, name, sifka_program_folder());
    if (dlg.exec() != 1) return 1;
    selection->thickness = dlg.Thickness();
    std::memset(selection->name, 0, sizeof selection->name);
    // Copies at most 259 bytes, so the last zero from memset ends even a name that is cut.
    std::strncpy(selection->name, dlg.Name().c_str(), sizeof selection->name - 1);
    return 0;
}

MV_EXPORT_CHECK(DllSifka_Main, DllSifka_Main_fn);
MV_EXPORT_CHECK(DllSifka_GetVersion, DllSifka_GetVersion_fn);
MV_EXPORT_CHECK(DllSifka_Free, DllSifka_Free_fn);
MV_EXPORT_CHECK(DllSifka_GetLastError, DllSifka_GetLastError_fn);
