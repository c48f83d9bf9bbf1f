// The raster-to-vector library's export.  Its windows run in the host's
// application object; without one it traces silently.
#include <QApplication>

#include "dorvik/rtvcore.h"
#include "dorvik/rtvdlg.h"
#include "plugins/exports.h"
#include "plugins/mv_export.h"

MV_EXPORT int RTVImageFile(const void* param) {
    const bool windows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (windows) rtv_install_qt_messages();
    RtvRequest req;
    if (!rtv_read_param(param, &req)) {
        rtv_error_box(RTV_NO_IMAGE);
        return RTV_NO_IMAGE;
    }
    if (windows) {
        QtRtvProgress progress;
        return rtv_vectorise(req, progress);
    }
    RtvProgress quiet;
    return rtv_vectorise(req, quiet);
}
MV_EXPORT_CHECK(RTVImageFile, RTVImageFile_fn);
